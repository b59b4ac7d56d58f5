// The per-pixel light shader: the mode chosen from the render context, the tangent-space
// light vectors, and the register-combiner passes it submits, compared field by field
// with the pass layouts of the two hardware paths.
#include "XRShader.h"

#include "Raster/MRC_Attributes.h"
#include "Raster/MXR_VBManager.h"
#include "TestEngine.h"
#include "TestRenderContext.h"
#include "TestSupport.h"
#include "XRLight.h"
#include "XRSurf.h"

#include <gtest/gtest.h>

using namespace NTestSupport;

namespace
{
// The recording render context with a settable count of texture units (variable 10).
class CUnitsRC : public CRecordingRC
{
public:
	void SetTextureUnits(int _n) { m_GlobalVar10 = _n; }
};

// Holds the whole chain a shader needs: render context, vertex buffer manager, texture names,
// engine, one quad and one light. The test framework builds a new fixture for each test, so
// changes a test makes to m_VB or m_Light do not reach the next one.
class CShaderTest : public ::testing::Test
{
protected:
	CRenderEnv m_Env;
	CUnitsRC m_RC;
	CRC_Viewport m_VP;
	TPtr<CXR_VBManager> m_spVBM;
	CTestEngine m_Engine;
	int m_NormalizeID = 0, m_AttenuationID = 0, m_TestBumpID = 0, m_BumpID = 0;

	// A quad of 4 vertices in the xy plane, tangents U = x, V = y, normals z.
	CVec3Dfp32 m_lV[4], m_lN[4], m_lTU[4], m_lTV[4];
	fp32 m_lTV1[8] = {0, 0, 1, 0, 1, 1, 0, 1};
	uint16 m_liPrim[6] = {0, 1, 2, 0, 2, 3};
	CMat4Dfp32 m_Model;
	CXR_VertexBuffer m_VB;
	CXR_Light m_Light;

	void SetUp() override
	{
		m_RC.Create(nullptr, nullptr);
		// The manager records what the shader submits, and the tests read it back with GetVBCount
		// and GetVB. The heap of 1 << 16 leaves ample room for the light vectors; the starved case
		// at the end passes 32 instead.
		m_spVBM = NewBegunVBM(m_RC, m_VP, 1 << 16, 256);
		ASSERT_TRUE(m_spVBM);
		// These names must exist before Make runs: the tests never hand the IDs to the shader,
		// they only compare them with the ones it found for itself.
		m_NormalizeID = m_Env.m_spTC->AllocID(0, 0, "SPECIAL_NORMALIZE0");
		m_AttenuationID = m_Env.m_spTC->AllocID(0, 1, "SPECIAL_ATTENUATION3");
		m_TestBumpID = m_Env.m_spTC->AllocID(0, 2, "SPECIAL_TESTBUMP");
		m_BumpID = m_Env.m_spTC->AllocID(0, 3, "WALL_BUMP");
		// Create receives nothing but the engine, so these pointers have to be set before the
		// first Make. They are raw pointers; the fixture keeps the objects alive.
		m_Engine.m_pVBM = m_spVBM.Get();
		m_Engine.m_pTC = m_Env.m_spTC.Get();
		m_Engine.m_pRC = &m_RC;

		// Vertex 3 is raised to z = 16 so that its light vector has a z component of its own: a
		// light at z = 100 gives 84 there and 100 at the others.
		const CVec3Dfp32 lPos[4] = {CVec3Dfp32(256, 0, 0), CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 64, 0), CVec3Dfp32(32, 64, 16)};
		for (int i = 0; i < 4; i++)
		{
			m_lV[i] = lPos[i];
			m_lN[i] = CVec3Dfp32(0, 0, 1);
			m_lTU[i] = CVec3Dfp32(1, 0, 0);
			m_lTV[i] = CVec3Dfp32(0, 1, 0);
		}
		// With an identity transform, positions in the quad can be used directly as the points at
		// which the generated coordinates are checked.
		m_Model.Unit();
		m_VB.m_nV = 4;
		m_VB.m_pV = m_lV;
		m_VB.m_pN = m_lN;
		// Set 1 carries the ordinary texture coordinates, sets 2 and 3 the U and V tangents with
		// three floats a vertex. Set 0 stays empty on purpose: that is where the shader puts its
		// light vectors.
		m_VB.m_pTV[1] = m_lTV1;
		m_VB.m_nTVComp[1] = 2;
		m_VB.m_pTV[2] = (fp32*)m_lTU;
		m_VB.m_nTVComp[2] = 3;
		m_VB.m_pTV[3] = (fp32*)m_lTV;
		m_VB.m_nTVComp[3] = 3;
		// Set so that the flag comparison in ExpectCommonPass has a bit to find; with it clear on
		// the source, a pass that dropped the flag would still match.
		m_VB.m_Flags = CXR_VBFLAGS_PARTIALVERTEXUSE;
		m_VB.m_pTransform[0] = &m_Model;
		m_VB.Render_IndexedTriangles(m_liPrim, 2);

		m_Light = CXR_Light(CVec3Dfp32(0, 0, 0), CVec3Dfp32(1.0f, 0.5f, 0.0f), 512.0f, 0, 0);
		// For this light the tests expect pass priorities of 5.3 and 5.4.
		m_Light.m_iLight = 5;
	}

	TPtr<CXR_Shader> Make(int _Caps, int _nUnits = 4)
	{
		// Capabilities and unit count go in before Create, because the mode is chosen there. A
		// test that wants another mode therefore makes a new shader.
		m_RC.SetCaps(uint32(_Caps));
		m_RC.SetTextureUnits(_nUnits);
		TPtr<CXR_Shader> spShader = new CXR_Shader;
		spShader->Create(&m_Engine);
		return spShader;
	}
	// A surface of one key frame; with a bump layer on "WALL_BUMP" when asked.
	spCXW_Surface Surface(bool _bBump)
	{
		spCXW_Surface spSurf = new CXW_Surface;
		spSurf->m_Name = "SURF";
		spSurf->SetNumSequences(1);
		spSurf->m_lspSequences[0]->SetNumKeyFrames(1);
		// A plain layer always comes first, so the bump layer is never at index 0 and has to be
		// recognised by its flag. No test expects texture 77 in a pass.
		CXW_SurfaceLayer Diffuse;
		Diffuse.m_TextureID = 77;
		spSurf->GetBaseFrame()->m_lTextures.Add(Diffuse);
		if (_bBump)
		{
			CXW_SurfaceLayer Bump;
			Bump.m_Flags = XW_LAYERFLAGS_BUMP;
			Bump.m_TextureID = m_BumpID;
			spSurf->GetBaseFrame()->m_lTextures.Add(Bump);
		}
		return spSurf;
	}
	const CRC_ExtAttributes_NV10& Ext(int _iVB)
	{
		const CRC_ExtAttributes* pExt = m_spVBM->GetVB(_iVB)->m_pAttrib->m_pExtAttrib;
		EXPECT_TRUE(pExt && pExt->m_AttribType == CRC_EXTATTRIBUTES_NV10);
		return *static_cast<const CRC_ExtAttributes_NV10*>(pExt);
	}
};

void ExpectInput(const CRC_NV10CombinerInput& _In, int _Register, int _Mapping, int _Usage, const char* _pWhat)
{
	EXPECT_EQ(_In.m_Register, _Register) << _pWhat;
	EXPECT_EQ(_In.m_Mapping, _Mapping) << _pWhat;
	EXPECT_EQ(_In.m_ComponentUsage, _Usage) << _pWhat;
}

void ExpectOutput(const CRC_NV10CombinerOutput& _Out, int _AB, int _Scale, int _Flags, const char* _pWhat)
{
	// Only the AB output, scale and flags vary between the layouts; the CD and sum outputs and the
	// bias are the same in each output checked, so they are fixed here.
	EXPECT_EQ(_Out.m_ABOutput, _AB) << _pWhat;
	EXPECT_EQ(_Out.m_CDOutput, 0x8530) << _pWhat;
	EXPECT_EQ(_Out.m_SumOutput, 0x8530) << _pWhat;
	EXPECT_EQ(_Out.m_Scale, _Scale) << _pWhat;
	EXPECT_EQ(_Out.m_Bias, 0) << _pWhat;
	EXPECT_EQ(_Out.m_Flags, _Flags) << _pWhat;
}

// Stage 0 RGB: the half-biased light vector of unit 0 dot the expanded bump normal of
// unit 1 into spare 0, scaled by two.
void ExpectDot3Stage(const CRC_ExtAttributes_NV10& _E)
{
	// Half-biased values run from -0.5 to 0.5 and expanded ones from -1 to 1, so the raw dot
	// product is half of N.L. The scale of two restores it: for parallel unit vectors, 0.5 * 2 =
	// 1.
	ExpectInput(_E.m_lCombiners[0].m_lRGBInputs[0], 0x84C0, 0x853A, 0x1907, "rgb A");
	ExpectInput(_E.m_lCombiners[0].m_lRGBInputs[1], 0x84C1, 0x8538, 0x1907, "rgb B");
	ExpectOutput(_E.m_lCombiners[0].m_RGBOutput, 0x852E, 0x853E, CRC_NV10OUTPUT_ABDOT, "rgb out");
}

// U and V of the generated coordinates of unit _iTxt at point _P.
std::pair<fp32, fp32> TexGenAt(const CRC_Attributes& _A, int _iTxt, const CVec3Dfp32& _P)
{
	// Each parameter row is a plane (a, b, c, d) evaluated as a*x + b*y + c*z + d. With a = 0.5 /
	// 512 and d = 0.5, x = 256 gives 0.75.
	const fp32* pU = _A.m_pTexGenParams[_iTxt][0];
	const fp32* pV = _A.m_pTexGenParams[_iTxt][1];
	return {pU[0] * _P.k[0] + pU[1] * _P.k[1] + pU[2] * _P.k[2] + pU[3],
		pV[0] * _P.k[0] + pV[1] * _P.k[1] + pV[2] * _P.k[2] + pV[3]};
}

// The general stages a pass has in use.
unsigned Ext_StageCount(const CXR_VertexBuffer* _pPass)
{
	const CRC_ExtAttributes* pExt = _pPass->m_pAttrib->m_pExtAttrib;
	// The count is in the low byte of the control word. A pass without extended attributes counts
	// as 0 stages, which then fails the check for exactly one in ExpectCommonPass.
	return pExt ? static_cast<const CRC_ExtAttributes_NV10*>(pExt)->m_Control & 0xFF : 0;
}

// The settings every pass shares.
void ExpectCommonPass(const CXR_VertexBuffer* _pPass, const CXR_VertexBuffer& _Src, fp32 _Priority)
{
	const CRC_Attributes& A = *_pPass->m_pAttrib;
	EXPECT_TRUE(A.m_Flags & CRC_FLAGS_CULL);
	EXPECT_TRUE(A.m_Flags & 0x4000);
	EXPECT_EQ(A.m_StencilFunction, 4);
	EXPECT_EQ(A.m_StencilRef, 128);
	EXPECT_EQ(A.m_StencilFuncMask, 255);
	EXPECT_EQ(A.m_StencilWriteMask, 0);
	// Or-ing the three operations checks in one step that all are zero. Together with the zero
	// write mask, the pass tests the stencil buffer but leaves it as it was.
	EXPECT_EQ(A.m_lStencilOp[0] | A.m_lStencilOp[1] | A.m_lStencilOp[2], 0);
	EXPECT_FLOAT_EQ(_pPass->m_Priority, _Priority);
	EXPECT_EQ(_pPass->m_nV, _Src.m_nV);
	// Pointers are compared, not contents: a pass must refer to the caller's vertices, normals and
	// indices instead of copying them.
	EXPECT_EQ(_pPass->m_pV, _Src.m_pV);
	EXPECT_EQ(_pPass->m_pN, _Src.m_pN);
	// Both sides are masked to this one bit, so the other flags of a pass may differ from the
	// source.
	EXPECT_EQ(_pPass->m_Flags & CXR_VBFLAGS_PARTIALVERTEXUSE, _Src.m_Flags & CXR_VBFLAGS_PARTIALVERTEXUSE);
	EXPECT_EQ(_pPass->m_piPrim, _Src.m_piPrim);
	EXPECT_EQ(_pPass->m_nPrim, _Src.m_nPrim);
	EXPECT_EQ(_pPass->m_PrimType, _Src.m_PrimType);
	EXPECT_EQ(_pPass->m_pTransform[0], _Src.m_pTransform[0]);
	EXPECT_EQ(Ext_StageCount(_pPass), 1u);
}
} // namespace

TEST_F(CShaderTest, CreateChoosesTheModeFromTheRenderContext)
{
	struct CCase
	{
		// 0x60000 holds both path bits and still gives one pass, so 0x40000 takes precedence over
		// 0x20000. Either bit is enough with a single texture unit; without them two units suffice
		// for the vectors-only mode, and 0x80 changes nothing.
		int m_Caps, m_nUnits, m_Mode;
	} lCases[] = {
		{0x40000, 1, XR_SHADER_MODE_ONEPASS},
		{0x60000, 1, XR_SHADER_MODE_ONEPASS},
		{0x20000, 1, XR_SHADER_MODE_TWOPASS},
		{0, 2, XR_SHADER_MODE_VECTORSONLY},
		{0x80, 4, XR_SHADER_MODE_VECTORSONLY},
	};
	for (const CCase& c : lCases)
	{
		TPtr<CXR_Shader> spShader = Make(c.m_Caps, c.m_nUnits);
		EXPECT_EQ(spShader->GetMode(), c.m_Mode) << std::hex << c.m_Caps;
		EXPECT_EQ(spShader->m_TextureID_Normalize, m_NormalizeID);
		EXPECT_EQ(spShader->m_TextureID_Attenuation, m_AttenuationID);
		EXPECT_EQ(spShader->m_pVBM, m_spVBM.Get());
		EXPECT_EQ(spShader->GetUnused(), 0);
	}
	std::string Message;
	// Neither path bit and only one unit: no mode fits, so Create has to fail, and both the
	// function it names and its message are checked.
	EXPECT_EQ(FunctionOf([&] { Make(0, 1); }, &Message), "class CXR_Shader::Create");
	EXPECT_EQ(Message, "Insufficient renderer feature set to create shader.");
}

TEST_F(CShaderTest, LightVectorsAreInTangentSpaceAndUnnormalised)
{
	// Five vertices: a step of four and one more, with tangent frames that are not the
	// axes, against the dot products written out.
	const CVec3Dfp32 L(10, -20, 30);
	CVec3Dfp32 lV[5], lN[5], lU[5], lW[5], lOut[5];
	for (int i = 0; i < 5; i++)
	{
		lV[i] = CVec3Dfp32(fp32(i), fp32(2 * i), fp32(-i));
		lU[i] = CVec3Dfp32(0, 1, 0);
		lW[i] = CVec3Dfp32(0, 0, fp32(i));
		lN[i] = CVec3Dfp32(1, 1, 0);
	}
	TPtr<CXR_Shader> spShader = Make(0x40000);
	spShader->CalcTangentSpaceLightVectors(L, 5, lV, lN, lU, lW, lOut);
	for (int i = 0; i < 5; i++)
	{
		// The vector from vertex i to the light is (10 - i, -20 - 2i, 30 + i). For i = 2 it is (8,
		// -24, 32), and its dots with (0, 1, 0), (0, 0, 2) and (1, 1, 0) are -24, 64 and -16.
		// Normalising the vector or the tangents would change these numbers.
		const fp32 dx = 10.0f - i, dy = -20.0f - 2 * i, dz = 30.0f + i;
		EXPECT_FLOAT_EQ(lOut[i].k[0], dy) << i;
		EXPECT_FLOAT_EQ(lOut[i].k[1], dz * i) << i;
		EXPECT_FLOAT_EQ(lOut[i].k[2], dx + dy) << i;
	}
}

TEST_F(CShaderTest, VectorsOnlyModeWritesCoordinateSetZeroAndSubmitsNothing)
{
	TPtr<CXR_Shader> spShader = Make(0, 2);
	spCXW_Surface spSurf = Surface(true);
	// Set by hand, since the expected vectors are measured from the transformed position.
	m_Light.m_TransformedPos = CVec3Dfp32(0, 0, 100);
	spShader->RenderLight(&m_Light, &m_VB, spSurf);
	EXPECT_EQ(m_spVBM->GetVBCount(), 0);
	// The result is written into the caller's own buffer, not into a pass. That is why tests
	// calling RenderLight more than once clear set 0 in between.
	ASSERT_TRUE(m_VB.m_pTV[0]);
	EXPECT_EQ(m_VB.m_nTVComp[0], 3);
	const CVec3Dfp32* pLV = (const CVec3Dfp32*)m_VB.m_pTV[0];
	// Light minus vertex: vertex 0 at (256, 0, 0) gives x = -256, vertex 2 at y = 64 gives y =
	// -64, and vertex 3 at z = 16 gives z = 100 - 16 = 84.
	EXPECT_FLOAT_EQ(pLV[0].k[0], -256.0f);
	EXPECT_FLOAT_EQ(pLV[2].k[1], -64.0f);
	EXPECT_FLOAT_EQ(pLV[3].k[2], 84.0f);

	// A record that already carries coordinate set 0 keeps it.
	fp32 lOwn[12] = {};
	m_VB.m_pTV[0] = lOwn;
	m_VB.m_nTVComp[0] = 2;
	spShader->RenderLight(&m_Light, &m_VB, spSurf);
	EXPECT_EQ(m_VB.m_pTV[0], lOwn);
	EXPECT_EQ(m_VB.m_nTVComp[0], 2);

	// Tangent sets of two floats a vertex are no tangents: refused, nothing written.
	for (int iSet : {2, 3})
	{
		// Emptied first, because the step above left lOwn there and an occupied set is kept, which
		// would hide a wrong write.
		m_VB.m_pTV[0] = nullptr;
		m_VB.m_nTVComp[iSet] = 2;
		spShader->RenderLight(&m_Light, &m_VB, spSurf);
		EXPECT_EQ(m_VB.m_pTV[0], nullptr) << iSet;
		EXPECT_EQ(m_spVBM->GetVBCount(), 0) << iSet;
		// Restored so that the second turn fails on set 3 alone.
		m_VB.m_nTVComp[iSet] = 3;
	}
}

TEST_F(CShaderTest, TwoPassModeWritesAttenuationThenTheWeightedLight)
{
	TPtr<CXR_Shader> spShader = Make(0x20000);
	spCXW_Surface spSurf = Surface(true);
	spShader->RenderLight(&m_Light, &m_VB, spSurf);
	ASSERT_EQ(m_spVBM->GetVBCount(), 2);

	// Attenuation pass: no colour write, the attenuation map on both units.
	const CXR_VertexBuffer* pAtt = m_spVBM->GetVB(0);
	ExpectCommonPass(pAtt, m_VB, 5.3f);
	const CRC_Attributes& A = *pAtt->m_pAttrib;
	// With colour writes and blending off, the pass leaves the picture untouched; its product is
	// the destination alpha that the light pass multiplies by.
	EXPECT_FALSE(A.m_Flags & CRC_FLAGS_COLORWRITE);
	EXPECT_FALSE(A.m_Flags & CRC_FLAGS_BLEND);
	EXPECT_EQ(A.m_TextureID[0], m_AttenuationID);
	EXPECT_EQ(A.m_TextureID[1], m_AttenuationID);
	EXPECT_EQ(A.m_TexGenMode[0], 0x11);
	EXPECT_EQ(A.m_TexGenMode[1], 0x11);
	// Both units generate their coordinates from the position, so the pass carries no set 0 even
	// though the source buffer now has one.
	EXPECT_EQ(pAtt->m_pTV[0], nullptr);
	// Range 512 at the origin: (256, 0, 0) lands at (0.75, 0.5) on unit 0; unit 1 maps z.
	std::pair<fp32, fp32> UV = TexGenAt(A, 0, CVec3Dfp32(256, 0, 0));
	// 256 * 0.5 / 512 + 0.5 = 0.75, and y = 0 stays at the centre, 0.5. On unit 1, z = -512 is a
	// full range away and lands on the edge, 0.
	EXPECT_FLOAT_EQ(UV.first, 0.75f);
	EXPECT_FLOAT_EQ(UV.second, 0.5f);
	UV = TexGenAt(A, 1, CVec3Dfp32(0, 0, -512));
	EXPECT_FLOAT_EQ(UV.first, 0.0f);
	EXPECT_FLOAT_EQ(UV.second, 0.5f);
	const CRC_ExtAttributes_NV10& E0 = Ext(0);
	// The two maps are multiplied in alpha: one covers x and y, the other z, and the product is
	// the falloff in three dimensions.
	ExpectInput(E0.m_lCombiners[0].m_lAlphaInputs[0], 0x84C0, 0x8536, 0x1905, "alpha A");
	ExpectInput(E0.m_lCombiners[0].m_lAlphaInputs[1], 0x84C1, 0x8536, 0x1905, "alpha B");
	ExpectInput(E0.m_lCombiners[0].m_lAlphaInputs[2], 0, 0x8536, 0x1906, "alpha C");
	ExpectInput(E0.m_lCombiners[0].m_lRGBInputs[0], 0, 0x8536, 0x1907, "rgb A");
	ExpectOutput(E0.m_lCombiners[0].m_AlphaOutput, 0x852E, 0, 0, "alpha out");
	ExpectOutput(E0.m_lCombiners[0].m_RGBOutput, 0x8530, 0, 0, "rgb out");
	ExpectInput(E0.m_lFinalCombiner[0], 0x852E, 0x8536, 0x1906, "final A");
	ExpectInput(E0.m_lFinalCombiner[1], 0x852A, 0x8536, 0x1907, "final B");
	ExpectInput(E0.m_lFinalCombiner[2], 0, 0x8536, 0x1907, "final C");
	ExpectInput(E0.m_lFinalCombiner[6], 0x852E, 0x8536, 0x1906, "final G");

	// Light pass: N.L with the test bump map, blended by destination alpha.
	const CXR_VertexBuffer* pLit = m_spVBM->GetVB(1);
	// The priority is just above the 5.3 of the attenuation pass, because this pass depends on the
	// alpha that one leaves behind.
	ExpectCommonPass(pLit, m_VB, 5.4f);
	const CRC_Attributes& B = *pLit->m_pAttrib;
	EXPECT_TRUE(B.m_Flags & CRC_FLAGS_COLORWRITE);
	EXPECT_TRUE(B.m_Flags & CRC_FLAGS_BLEND);
	EXPECT_EQ(B.m_SourceBlend, 7);
	EXPECT_EQ(B.m_DestBlend, 2);
	EXPECT_EQ(B.m_TextureID[0], m_NormalizeID);
	EXPECT_EQ(B.m_TextureID[1], m_TestBumpID); // the two-pass path never reads the bump layer
	// No generation here: unit 0 reads the light vectors from set 0 and unit 1 the surface
	// coordinates from set 1.
	EXPECT_EQ(B.m_TexGenMode[0] | B.m_TexGenMode[1], 0);
	EXPECT_EQ(pLit->m_pTV[0], m_VB.m_pTV[0]);
	EXPECT_EQ(pLit->m_nTVComp[0], 3);
	EXPECT_EQ(pLit->m_pTV[1], m_lTV1);
	EXPECT_EQ(pLit->m_nTVComp[1], 2);
	const CRC_ExtAttributes_NV10& E1 = Ext(1);
	ExpectDot3Stage(E1);
	ExpectOutput(E1.m_lCombiners[0].m_AlphaOutput, 0x8530, 0, 0, "alpha out");
	EXPECT_EQ(uint32(E1.m_lConst0[0]), 0x00FF0000u);
	// The light colour is in the second constant here, while the one-pass layout expects it in the
	// first.
	EXPECT_EQ(uint32(E1.m_lConst1[0]), m_Light.m_ColorPacked);
	ExpectInput(E1.m_lFinalCombiner[0], 0x852E, 0x8536, 0x1907, "final A");
	ExpectInput(E1.m_lFinalCombiner[1], 0x852B, 0x8536, 0x1907, "final B");
	ExpectInput(E1.m_lFinalCombiner[6], 0, 0x8536, 0x1906, "final G");
}

TEST_F(CShaderTest, OnePassModeUsesTheBumpLayerAndFourUnits)
{
	for (bool bBump : {true, false})
	{
		// Beginning again empties the manager, so each turn counts its own single pass.
		m_spVBM->Begin(&m_RC);
		// The previous turn stored light vectors here, and the shader would keep them instead of
		// writing new ones.
		m_VB.m_pTV[0] = nullptr;
		TPtr<CXR_Shader> spShader = Make(0x40000);
		spCXW_Surface spSurf = Surface(bBump);
		spShader->RenderLight(&m_Light, &m_VB, spSurf);
		ASSERT_EQ(m_spVBM->GetVBCount(), 1);
		const CXR_VertexBuffer* pPass = m_spVBM->GetVB(0);
		ExpectCommonPass(pPass, m_VB, 5.3f);
		const CRC_Attributes& A = *pPass->m_pAttrib;
		EXPECT_TRUE(A.m_Flags & CRC_FLAGS_BLEND);
		EXPECT_TRUE(A.m_Flags & CRC_FLAGS_COLORWRITE);
		EXPECT_EQ(A.m_SourceBlend, 2);
		EXPECT_EQ(A.m_DestBlend, 2);
		EXPECT_EQ(A.m_TextureID[0], m_NormalizeID);
		// Without a bump layer the shader falls back to the test bump map, so unit 1 has a normal
		// map in both turns.
		EXPECT_EQ(A.m_TextureID[1], bBump ? m_BumpID : m_TestBumpID);
		EXPECT_EQ(A.m_TextureID[2], m_AttenuationID);
		EXPECT_EQ(A.m_TextureID[3], m_AttenuationID);
		EXPECT_EQ(A.m_TexGenMode[0] | A.m_TexGenMode[1], 0);
		EXPECT_EQ(A.m_TexGenMode[2], 0x11);
		EXPECT_EQ(A.m_TexGenMode[3], 0x11);
		// Opposite signs tell the axes apart: x = 256 gives U = 0.75 and y = -256 gives V = 0.25,
		// so swapped planes would fail.
		std::pair<fp32, fp32> UV = TexGenAt(A, 2, CVec3Dfp32(256, -256, 0));
		EXPECT_FLOAT_EQ(UV.first, 0.75f);
		EXPECT_FLOAT_EQ(UV.second, 0.25f);
		EXPECT_EQ(pPass->m_pTV[0], m_VB.m_pTV[0]);
		EXPECT_EQ(pPass->m_pTV[1], m_lTV1);

		const CRC_ExtAttributes_NV10& E = Ext(0);
		ExpectDot3Stage(E);
		// The attenuation product from units 2 and 3 uses the alpha half of the stage whose RGB
		// half computes the dot product, which is how one stage serves the whole light.
		ExpectInput(E.m_lCombiners[0].m_lAlphaInputs[0], 0x84C2, 0x8536, 0x1905, "alpha A");
		ExpectInput(E.m_lCombiners[0].m_lAlphaInputs[1], 0x84C3, 0x8536, 0x1905, "alpha B");
		ExpectOutput(E.m_lCombiners[0].m_AlphaOutput, 0x852E, 0, 0, "alpha out");
		EXPECT_EQ(uint32(E.m_lConst0[0]), m_Light.m_ColorPacked);
		ExpectInput(E.m_lFinalCombiner[0], 0x852E, 0x8536, 0x1907, "final A");
		ExpectInput(E.m_lFinalCombiner[1], 0x8531, 0x8536, 0x1907, "final B");
		ExpectInput(E.m_lFinalCombiner[2], 0, 0x8536, 0x1907, "final C");
		ExpectInput(E.m_lFinalCombiner[3], 0, 0x8536, 0x1907, "final D");
		ExpectInput(E.m_lFinalCombiner[4], 0x852E, 0x8536, 0x1906, "final E");
		ExpectInput(E.m_lFinalCombiner[5], 0x852A, 0x8536, 0x1907, "final F");
		ExpectInput(E.m_lFinalCombiner[6], 0, 0x8536, 0x1906, "final G");
	}
}

TEST_F(CShaderTest, NothingIsSubmittedWithoutInputsRangeOrHeap)
{
	TPtr<CXR_Shader> spShader = Make(0x20000);
	spCXW_Surface spSurf = Surface(true);
	spShader->RenderLight(&m_Light, nullptr, spSurf);
	spShader->RenderLight(&m_Light, &m_VB, nullptr);
	EXPECT_EQ(m_spVBM->GetVBCount(), 0);
	// The refusal comes before the light vectors are written, so the caller's buffer is unchanged
	// as well.
	EXPECT_EQ(m_VB.m_pTV[0], nullptr);

	// A light without range has no attenuation planes (0.5 / 0): no pass.
	for (fp32 Range : {0.0f, -16.0f})
	{
		// Zero cannot be divided by; a negative range could be, but would mirror the planes, and
		// it is refused too.
		m_Light.m_Range = Range;
		spShader->RenderLight(&m_Light, &m_VB, spSurf);
		EXPECT_EQ(m_spVBM->GetVBCount(), 0) << Range;
	}

	// A heap too small for the light vectors: nothing, and coordinate set 0 stays empty.
	m_Light.m_Range = 512.0f;
	// Cleared so that the last check sees only what the starved shader does.
	m_VB.m_pTV[0] = nullptr;
	// Light vectors for four vertices take 12 floats, or 48 bytes, more than this heap is made to
	// hold.
	TPtr<CXR_VBManager> spSmall = NewBegunVBM(m_RC, m_VP, 32, 16);
	ASSERT_TRUE(spSmall);
	// Switched before Make, because a shader takes its manager at creation; spShader still has the
	// large one.
	m_Engine.m_pVBM = spSmall.Get();
	TPtr<CXR_Shader> spStarved = Make(0x40000);
	spStarved->RenderLight(&m_Light, &m_VB, spSurf);
	EXPECT_EQ(spSmall->GetVBCount(), 0);
	EXPECT_EQ(m_VB.m_pTV[0], nullptr);
}
