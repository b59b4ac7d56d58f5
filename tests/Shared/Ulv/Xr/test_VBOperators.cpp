// The vertex-buffer operators: the class table (descriptions, parameter tables with
// their float limits, acceleration answers, surface hooks), the texture-matrix
// operators, texture animation and the environment and vertex operators on records
// of a real manager.
#include "XRVBOperators.h"

#include "MRTC_ObjectManager.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MTextureContext.h"
#include "Raster/MXR_VBManager.h"
#include "TestEngine.h"
#include "TestRenderContext.h"
#include "TestSupport.h"
#include "XRSurf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace NTestSupport;

namespace
{
const uint32 kMaxBits = 0x7F7FFFFF;
const uint32 kMinBits = 0xFF7FFFFF;

uint32 Bits(fp32 _f)
{
	uint32 u;
	memcpy(&u, &_f, 4);
	return u;
}

TPtr<CXR_VBOperator> Create(const std::string& _Class)
{
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject(_Class.c_str());
	return TPtr<CXR_VBOperator>(dynamic_cast<CXR_VBOperator*>(spObj.Get()));
}

CXW_LayerOperation Oper(int _Components, std::vector<fp32> _lParams)
{
	CXW_LayerOperation Op;
	Op.m_Components = uint16(_Components);
	Op.m_lParams.SetLen(int(_lParams.size()));
	for (size_t i = 0; i < _lParams.size(); i++)
		Op.m_lParams[int(i)] = _lParams[i];
	return Op;
}

const int U = XW_LAYEROPCOMP_U, V = XW_LAYEROPCOMP_V, W = XW_LAYEROPCOMP_W;

// A manager begun on a recording render context with the given capabilities, an
// engine that hands it out, and a pass record with attributes.
class CVBOperatorTest : public ::testing::Test
{
protected:
	CRenderEnv m_Env;
	CRecordingRC m_RC;
	CRC_Viewport m_VP;
	TPtr<CXR_VBManager> m_spVBM;
	CTestEngine m_Engine;
	CRC_Attributes m_Attrib;
	CXR_VertexBuffer m_Src, m_Dst;
	CXR_VBOperatorContext m_Ctx;

	void SetUp() override
	{
		m_RC.Create(nullptr, nullptr);
		m_RC.BeginScene(&m_VP);
		TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CXR_VBManager");
		m_spVBM = dynamic_cast<CXR_VBManager*>(spObj.Get());
		ASSERT_TRUE(m_spVBM);
		m_spVBM->Create(1 << 16, 256);
		m_spVBM->Begin(&m_RC);
		m_Engine.m_pVBM = m_spVBM.Get();
		m_Attrib.SetDefault();
		m_Dst.m_pAttrib = &m_Attrib;
		m_Ctx.m_pEngine = &m_Engine;
		m_Ctx.m_pVBM = m_spVBM.Get();
		m_Ctx.m_pVBHeadDst = &m_Dst;
		m_Ctx.m_pVBHeadSrc = &m_Src;
	}
	void Caps(int _Flags) { m_RC.SetCaps(uint32(_Flags)); }
	bool Run(const char* _pClass, const CXW_LayerOperation& _Op)
	{
		TPtr<CXR_VBOperator> spOp = Create(_pClass);
		EXPECT_TRUE(spOp) << _pClass;
		return spOp && spOp->OnOperate(m_Ctx, _Op, &m_Src, &m_Dst);
	}
	// The texture matrix of unit 0 (identity when none).
	CMat4Dfp32 TexMatrix() const
	{
		CMat4Dfp32 M;
		M.Unit();
		return m_Dst.m_pTransform[2] ? *m_Dst.m_pTransform[2] : M;
	}
	int Warnings(const std::string& _Line) const
	{
		int n = 0;
		for (const std::string& s : m_Env.m_lConsole)
			n += (s == _Line) ? 1 : 0;
		return n;
	}
};
} // namespace

// ---------------------------------------------------------------------------------
// The class table
// ---------------------------------------------------------------------------------
struct CParamRow
{
	const char* m_pName;
	const char* m_pDesc;
	fp32 m_Default;
	uint32 m_MinBits; // bit pattern of the minimum
	uint32 m_MaxBits;
};

struct COperatorRow
{
	const char* m_pClass;
	const char* m_pDesc;
	std::vector<CParamRow> m_lParams;
	bool m_bHWNone, m_bHW20, m_bHW400; // OnTestHWAccelerated without caps, with 0x20, with 0x400
	uint32 m_SurfFlags;
	int m_Requirements;
};

TEST_F(CVBOperatorTest, ClassTableIsGolden)
{
	const uint32 Zero = 0, One = 0x3F800000, B128 = 0x43000000;
	const uint32 NN = XW_SURFFLAGS_NEEDNORMALS;
	const std::vector<COperatorRow> lRows = {
		{"CXR_VBOperator_TextureAnim", "Texture animation",
			{{"TextureCount", "TextureCount.", 0, One, kMaxBits}, {"AnimationTime", "AnimationTime.", 0, Zero, kMaxBits}},
			true, true, true, 0, 0},
		{"CXR_VBOperator_Offset", "UVW Coordinate offset.",
			{{"Offset 1", "Component 1 offset.", 0, kMinBits, kMaxBits},
				{"Offset 2", "Component 2 offset.", 0, kMinBits, kMaxBits},
				{"Offset n", "Component n offset.", 0, kMinBits, kMaxBits}},
			true, true, true, 0, 0},
		{"CXR_VBOperator_Scroll", "UVW Coordinate Scroll.",
			{{"Velocity 1", "Component 1 velocity. Units per second.", 0, kMinBits, kMaxBits},
				{"Velocity 2", "Component 2 velocity. Units per second.", 0, kMinBits, kMaxBits},
				{"Velocity n", "Component n velocity. Units per second.", 0, kMinBits, kMaxBits},
				{"Wrap 1", "[Optional] Component 1 wrap range.", 0, Zero, B128},
				{"Wrap 2", "[Optional] Component 2 wrap range.", 0, Zero, B128},
				{"Wrap n", "[Optional] Component n wrap range.", 0, Zero, B128}},
			true, true, true, 0, 0},
		{"CXR_VBOperator_Scale", "UVW Coordinate scaling.",
			{{"Scale 1", "Component 1 scale.", 1, kMinBits, kMaxBits},
				{"Scale 2", "Component 2 scale.", 1, kMinBits, kMaxBits},
				{"Scale n", "Component n scale.", 1, kMinBits, kMaxBits}},
			true, true, true, 0, 0},
		{"CXR_VBOperator_Rotate", "UVW Coordinate rotation.",
			{{"AngularVelocity", "Angular velocity in revolutions per second.", 1, kMinBits, kMaxBits},
				{"AngularOffset", "Angular offset in revolutions. (1.0f equals 360 degrees)", 0, kMinBits, kMaxBits},
				{"Origin 1", "Origin of rotation component 1.", 0, kMinBits, kMaxBits},
				{"Origin 2", "Origin of rotation component 2.", 0, kMinBits, kMaxBits},
				{"Origin 3", "Origin of rotation component 3.", 0, kMinBits, kMaxBits},
				{"Axis component 1", "Rotations axis component 1.", 0, kMinBits, kMaxBits},
				{"Axis component 2", "Rotations axis component 2.", 0, kMinBits, kMaxBits},
				{"Axis component 3", "Rotations axis component 3.", 1, kMinBits, kMaxBits}},
			true, true, true, 0, 0},
		{"CXR_VBOperator_GenReflection", "Environment-mapping generation for cube maps using view-space pos/normal.", {},
			false, true, false, NN, 0x10},
		{"CXR_VBOperator_GenEnv", "Simple and fast environment-mapping generation using view-space normals.", {}, false,
			false, true, NN, 0},
		{"CXR_VBOperator_GenEnv2", "Environment-mapping suitable for world geometry.", {}, false, false, false, NN, 0},
		{"CXR_VBOperator_Particles", "Convert mesh to particles.", {{"Size", "Particle size in units.", 16, Zero, kMaxBits}},
			false, false, false, 0, 0},
		{"CXR_VBOperator_Debug_Normals", "Draw normals.", {{"Length", "Normal length.", 8, kMinBits, kMaxBits}}, false,
			false, false, NN, 0},
		{"CXR_VBOperator_Debug_Tangents", "Draw tangents.", {{"Length", "Tangents length.", 8, kMinBits, kMaxBits}}, false,
			false, false, NN | XW_SURFFLAGS_NEEDTANGENTS, 0},
		{"CXR_VBOperator_NV20_Transform", "Dummy vertex program to fix z-fighting", {}, true, true, true, 0, 0},
		{"CXR_VBOperator_Wave", "Sine-wave vertex pertubation with normal.",
			{{"Amplitude", "Amplitude in units.", 32, kMinBits, kMaxBits},
				{"Frequency", "Oscillations per second.", 1, kMinBits, kMaxBits},
				{"PeriodX", "Distance in units between wave tops projected on the X-Axis.", 256, kMinBits, kMaxBits},
				{"PeriodY", "Distance in units between wave tops projected on the Y-Axis.", 256, kMinBits, kMaxBits},
				{"PeriodZ", "Distance in units between wave tops projected on the Z-Axis.", 256, kMinBits, kMaxBits}},
			false, false, false, NN, 0},
		{"CXR_VBOperator_GenColorViewN", "View normal color-component generator.",
			{{"Scale", "Scale in the expression Color.[r][g][b][a] = 255.0f * (Abs(N.z) * Scale + Offset)", 1, Zero,
				 kMaxBits},
				{"Offset", "Offset in the expression Color.[r][g][b][a] = 255.0f * (Abs(N.z) * Scale + Offset)", 0, Zero,
					kMaxBits}},
			false, false, false, NN, 0},
		{"CXR_VBOperator_GenAlphaLava", "Lava vertex alpha-component generator.",
			{{"ProjScale", "Scale before DotProd(vertex delta, normal) is converted to alpha.", 1, Zero, kMaxBits},
				{"ProjOffset", "Offset projection before it is converted to alpha.", 1, Zero, kMaxBits}},
			false, false, false, NN, 0},
	};
	CXW_LayerOperation Op;
	for (const COperatorRow& Row : lRows)
	{
		SCOPED_TRACE(Row.m_pClass);
		TPtr<CXR_VBOperator> spOp = Create(Row.m_pClass);
		ASSERT_TRUE(spOp);
		EXPECT_EQ(std::string(spOp->GetDesc().Str()), Row.m_pDesc);
		EXPECT_EQ(std::string(spOp->GetTypeName(nullptr, nullptr).Str()), "CXR_VBOperator");
		ASSERT_TRUE(spOp->MRTC_GetRuntimeClass()->m_pParent);
		EXPECT_STREQ(spOp->MRTC_GetRuntimeClass()->m_pParent->m_ClassName, "CReferenceCount")
			<< "the class list names the reference-counted base as parent";
		ASSERT_EQ(spOp->GetNumParams(), int(Row.m_lParams.size()));
		const CXR_VBOperatorParamDesc* pDesc = spOp->GetParamDesc();
		EXPECT_EQ(pDesc == nullptr, Row.m_lParams.empty());
		for (size_t i = 0; i < Row.m_lParams.size(); i++)
		{
			EXPECT_STREQ(pDesc[i].m_pName, Row.m_lParams[i].m_pName);
			EXPECT_STREQ(pDesc[i].m_pDesc, Row.m_lParams[i].m_pDesc);
			EXPECT_EQ(pDesc[i].m_DefaultValue, Row.m_lParams[i].m_Default);
			EXPECT_EQ(Bits(pDesc[i].m_MinValue), Row.m_lParams[i].m_MinBits) << pDesc[i].m_pName;
			EXPECT_EQ(Bits(pDesc[i].m_MaxValue), Row.m_lParams[i].m_MaxBits) << pDesc[i].m_pName;
		}
		Caps(0);
		EXPECT_EQ(spOp->OnTestHWAccelerated(m_Ctx, nullptr, Op), Row.m_bHWNone);
		Caps(0x20);
		EXPECT_EQ(spOp->OnTestHWAccelerated(m_Ctx, nullptr, Op), Row.m_bHW20);
		Caps(0x400);
		EXPECT_EQ(spOp->OnTestHWAccelerated(m_Ctx, nullptr, Op), Row.m_bHW400);
		CXR_VBOperatorContext NoEngine;
		if (!Row.m_bHWNone)
		{
			EXPECT_FALSE(spOp->OnTestHWAccelerated(NoEngine, nullptr, Op)) << "capability tests need an engine";
		}

		TPtr<CXW_Surface> spSurf = new CXW_Surface;
		spSurf->m_Flags = 0;
		spSurf->m_Requirements = 0;
		spOp->OnInitSurface(spSurf.Get(), Op);
		EXPECT_EQ(spSurf->m_Flags, Row.m_SurfFlags);
		EXPECT_EQ(spSurf->m_Requirements, Row.m_Requirements);
	}
}

// ---------------------------------------------------------------------------------
// Texture matrices
// ---------------------------------------------------------------------------------
struct CMatrixCase
{
	const char* m_pClass;
	int m_Components;
	std::vector<fp32> m_lParams;
	fp32 m_Time;
	fp32 m_U, m_V; // where texture coordinate (1, 0) goes
};

TEST_F(CVBOperatorTest, TextureMatricesMoveCoordinates)
{
	const std::vector<CMatrixCase> lCases = {
		{"CXR_VBOperator_Scroll", U, {1}, 70, 1 + 6, 0},            // 70 wrapped into 64
		{"CXR_VBOperator_Scroll", U, {-1}, 70, 1 + 58, 0},          // negative from the top
		{"CXR_VBOperator_Scroll", U, {1}, 64, 1 + 64, 0},           // an exact multiple stays 64
		{"CXR_VBOperator_Scroll", U, {1}, 128, 1 + 0, 0},           // and here wraps to 0
		{"CXR_VBOperator_Scroll", U | V, {0.5f, 2, 8, 3}, 10, 1 + 5, 2}, // v: 20 wrapped into 3
		{"CXR_VBOperator_Scroll", U, {1, 0}, 70, 1 + 70, 0},        // wrap range 0 does not wrap
		{"CXR_VBOperator_Offset", U | W, {0.25f, 9}, 0, 1.25f, 0},  // w takes the second parameter
		{"CXR_VBOperator_Offset", V, {0.5f}, 0, 1, 0.5f},
		{"CXR_VBOperator_Scale", U, {3}, 0, 3, 0},
		{"CXR_VBOperator_Scale", U, {}, 0, 0, 0},                   // a missing scale is 0
		{"CXR_VBOperator_Scale", V, {5}, 0, 1, 0},                  // u keeps scale 1
		{"CXR_VBOperator_Rotate", U | V, {0.25f}, 1, 0, -1},        // a quarter turn about (0, 0)
		{"CXR_VBOperator_Rotate", U | V, {0, 0.5f}, 7, -1, 0},      // offset alone, half a turn
		{"CXR_VBOperator_Rotate", U | V, {0.5f, 0, 1, 0, 0}, 1, 1, 0}, // (1, 0) is the origin itself
		{"CXR_VBOperator_Rotate", U | V, {0.25f, 0, 0, 0, 0, 0, 0, 0}, 1, 1, 0}, // axis (0, 0, 0): no turn
	};
	for (const CMatrixCase& c : lCases)
	{
		SCOPED_TRACE(std::string(c.m_pClass) + " time " + std::to_string(c.m_Time));
		m_Dst.m_pTransform[2] = nullptr;
		m_Ctx.m_AnimTime = c.m_Time;
		ASSERT_TRUE(Run(c.m_pClass, Oper(c.m_Components, c.m_lParams)));
		ASSERT_TRUE(m_Dst.m_pTransform[2]);
		CVec3Dfp32 p(1, 0, 0);
		p.MultiplyMatrix(TexMatrix());
		EXPECT_NEAR(p.x, c.m_U, 1e-4f);
		EXPECT_NEAR(p.y, c.m_V, 1e-4f);
	}
}

TEST_F(CVBOperatorTest, TextureMatricesChainOnRecordZeroOfTheirUnit)
{
	m_Ctx.m_iTexChannel = 1;
	ASSERT_TRUE(Run("CXR_VBOperator_Offset", Oper(U, {2})));
	ASSERT_TRUE(Run("CXR_VBOperator_Scale", Oper(U, {3})));
	ASSERT_TRUE(m_Dst.m_pTransform[3]);
	EXPECT_EQ(m_Dst.m_pTransform[2], nullptr);
	CVec3Dfp32 p(1, 0, 0);
	p.MultiplyMatrix(*m_Dst.m_pTransform[3]);
	EXPECT_NEAR(p.x, 9, 1e-5f) << "the earlier matrix applies first: (1 + 2) x 3";

	m_Ctx.m_iVB = 1;
	const CMat4Dfp32* pBefore = m_Dst.m_pTransform[3];
	EXPECT_TRUE(Run("CXR_VBOperator_Offset", Oper(U, {2})));
	EXPECT_EQ(m_Dst.m_pTransform[3], pBefore) << "later records share record 0's state";
}

TEST_F(CVBOperatorTest, TextureMatricesWarnWithoutTexCoordComponents)
{
	for (const char* pName : {"Offset", "Scroll", "Scale", "Rotate"})
	{
		m_Dst.m_pTransform[2] = nullptr;
		EXPECT_TRUE(Run((std::string("CXR_VBOperator_") + pName).c_str(), Oper(XW_LAYEROPCOMP_X | XW_LAYEROPCOMP_R, {1})));
		EXPECT_EQ(m_Dst.m_pTransform[2], nullptr);
		EXPECT_EQ(Warnings(std::string("\xA7" "cf80WARNING: (CXR_VBOperator_") + pName + "::OnOperate) Unsupported components: 0801"),
			1)
			<< pName;
	}
}

TEST_F(CVBOperatorTest, TextureMatrixFailsWhenTheManagerIsFull)
{
	m_spVBM->Create(64, 4);
	m_spVBM->Begin(&m_RC);
	while (m_spVBM->Alloc(16))
		;
	EXPECT_FALSE(Run("CXR_VBOperator_Offset", Oper(U, {1})));
}

TEST(VBOperatorUtil, FlattenTransformIsNotImplemented)
{
	TPtr<CXR_VBOperator> spOp = Create("CXR_VBOperator_Scroll");
	CXR_VBOperator_Util* pUtil = dynamic_cast<CXR_VBOperator_Util*>(spOp.Get());
	ASSERT_TRUE(pUtil);
	EXPECT_EQ(MessageOf([&] { pUtil->UVW_FlattenTransform(); }), "Not implemented.");
}

// ---------------------------------------------------------------------------------
// Texture animation
// ---------------------------------------------------------------------------------
TEST_F(CVBOperatorTest, TextureAnimStepsThroughConsecutiveTextures)
{
	ASSERT_TRUE(m_Env.m_spTC);
	int ID0 = 0;
	for (int i = 0; i < 4; i++)
	{
		const int ID = m_Env.m_spTC->AllocID(0, i, "anim");
		ID0 = i == 0 ? ID : ID0;
	}
	struct
	{
		std::vector<fp32> m_lParams;
		fp32 m_Time;
		int m_Frame;
	} lCases[] = {
		{{4, 2}, 1.5f, 3},  // round(0.75 x 4)
		{{4, 2}, 1.9f, 3},  // 4 clamped to the last frame
		{{4, 2}, 0.2f, 0},
		{{4, 2}, 2.6f, 1},  // the second loop
		{{4, 0}, 1.5f, 0},  // no animation time: the first frame
		{{4, -1}, 1.5f, 0},
		{{}, 5.0f, 0},      // one texture
	};
	for (const auto& c : lCases)
	{
		m_Attrib.m_TextureID[0] = ID0;
		m_Ctx.m_AnimTime = c.m_Time;
		ASSERT_TRUE(Run("CXR_VBOperator_TextureAnim", Oper(0, c.m_lParams)));
		EXPECT_EQ(m_Attrib.m_TextureID[0], ID0 + c.m_Frame) << "time " << c.m_Time;
	}
	// Past the allocated textures the unit gets no texture.
	m_Attrib.m_TextureID[0] = ID0 + 2;
	m_Ctx.m_AnimTime = 1.5f;
	ASSERT_TRUE(Run("CXR_VBOperator_TextureAnim", Oper(0, {4, 2})));
	EXPECT_EQ(m_Attrib.m_TextureID[0], 0);

	TPtr<CXR_VBOperator> spOp = Create("CXR_VBOperator_TextureAnim");
	CXW_SurfaceLayer Layer;
	Layer.m_TextureID = ID0;
	const CXW_LayerOperation Op = Oper(0, {4, 2});
	EXPECT_EQ(spOp->GetNumTextures(nullptr, Layer, Op), 4);
	EXPECT_EQ(spOp->GetTexture(nullptr, Layer, Op, 2), ID0 + 2);
	EXPECT_EQ(spOp->GetTexture(nullptr, Layer, Op, 9), ID0 + 3);
	EXPECT_EQ(spOp->GetTexture(nullptr, Layer, Op, -1), ID0);
	EXPECT_EQ(spOp->GetNumTextures(nullptr, Layer, Oper(0, {0})), 1);
}

TEST_F(CVBOperatorTest, TextureAnimNeedsAttributes)
{
	m_Dst.m_pAttrib = nullptr;
	EXPECT_FALSE(Run("CXR_VBOperator_TextureAnim", Oper(0, {4, 2})));
	EXPECT_EQ(Warnings("\xA7" "cf80WARNING: (CXR_VBOperator_TextureAnim::OnOperate) No attributes."), 1);
}

// ---------------------------------------------------------------------------------
// Environment and vertex operators
// ---------------------------------------------------------------------------------
namespace
{
// Four vertices of which the triangle uses 0, 2 and 3.
struct CMesh
{
	CVec3Dfp32 m_lV[4] = {CVec3Dfp32(0, 0, 0), CVec3Dfp32(99, 99, 99), CVec3Dfp32(64, 0, 0), CVec3Dfp32(0, 32, 0)};
	CVec3Dfp32 m_lN[4] = {CVec3Dfp32(0, 0, 1), CVec3Dfp32(1, 0, 0), CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 1, 0)};
	uint16 m_lTri[3] = {0, 2, 3};

	void Into(CXR_VertexBuffer& _VB)
	{
		_VB.m_nV = 4;
		_VB.m_pV = m_lV;
		_VB.m_pN = m_lN;
		_VB.Render_IndexedTriangles(m_lTri, 1);
		_VB.m_Flags |= CXR_VBFLAGS_PARTIALVERTEXUSE;
	}
};
} // namespace

TEST_F(CVBOperatorTest, GenEnvComputesCoordinatesOfUsedVertices)
{
	CMesh Src, Dst;
	Src.Into(m_Src);
	Dst.Into(m_Dst);
	m_Ctx.m_iFreeTexCoordSet = 1;
	Caps(0);
	ASSERT_TRUE(Run("CXR_VBOperator_GenEnv", Oper(U | V, {})));
	ASSERT_TRUE(m_Dst.m_pTV[1]);
	EXPECT_EQ(m_Dst.m_nTVComp[1], 2);
	EXPECT_EQ(m_Attrib.m_iTexCoordSet[0], 1);
	const fp32* pTV = m_Dst.m_pTV[1];
	EXPECT_FLOAT_EQ(pTV[0], 0.5f); // (0, 0, 1)
	EXPECT_FLOAT_EQ(pTV[1], 0.5f);
	EXPECT_FLOAT_EQ(pTV[4], 1.0f); // (1, 0, 0)
	EXPECT_FLOAT_EQ(pTV[5], 0.5f);
	EXPECT_FLOAT_EQ(pTV[6], 0.5f); // (0, 1, 0)
	EXPECT_FLOAT_EQ(pTV[7], 0.0f);

	// Without a free set the pass cannot be built; without normals it is drawn plain.
	m_Ctx.m_iFreeTexCoordSet = -1;
	EXPECT_FALSE(Run("CXR_VBOperator_GenEnv", Oper(U | V, {})));
	EXPECT_EQ(Warnings("\xA7" "cf80WARNING: (CXR_VBOperator_GenEnv::OnOperate) No free texture-coordinate set."), 1);
	m_Dst.m_pN = nullptr;
	EXPECT_TRUE(Run("CXR_VBOperator_GenEnv", Oper(U | V, {})));
	EXPECT_EQ(Warnings("\xA7" "cf80WARNING: (CXR_VBOperator_GenEnv::OnOperate) Missing normals."), 1);

	// The device generates them when it can.
	Caps(0x400);
	m_Dst.m_pTV[2] = nullptr;
	EXPECT_TRUE(Run("CXR_VBOperator_GenEnv", Oper(U | V, {})));
	EXPECT_EQ(m_Attrib.m_TexGenMode[0], 6);
}

TEST_F(CVBOperatorTest, GenReflectionSetsCubeGenerationWithTheViewRotation)
{
	Caps(0);
	EXPECT_TRUE(Run("CXR_VBOperator_GenReflection", Oper(U | V | W, {})));
	EXPECT_EQ(Warnings("\xA7" "cf80WARNING: (CXR_VBOperator_GenReflection::OnOperate) Software fallback not implemented."), 1);
	Caps(0x20);
	EXPECT_TRUE(Run("CXR_VBOperator_GenReflection", Oper(U | V | W, {})));
	EXPECT_EQ(m_Attrib.m_TexGenMode[0], 5);
	EXPECT_EQ(Warnings("(CXR_VBOperator_GenReflection::OnOperate) WARNING: No world-2-view transform available."), 1);
	CMat4Dfp32 W2V;
	W2V.Unit();
	W2V.k[0][0] = 0; W2V.k[0][1] = 1; W2V.k[1][0] = -1; W2V.k[1][1] = 0;
	W2V.k[3][0] = 5; W2V.k[3][1] = 6; W2V.k[3][2] = 7;
	m_Ctx.m_pWorld2View = &W2V;
	EXPECT_TRUE(Run("CXR_VBOperator_GenReflection", Oper(U | V | W, {})));
	ASSERT_TRUE(m_Dst.m_pTransform[2]);
	const CMat4Dfp32& M = *m_Dst.m_pTransform[2];
	EXPECT_FLOAT_EQ(M.k[0][1], -1);
	EXPECT_FLOAT_EQ(M.k[1][0], 1);
	EXPECT_FLOAT_EQ(M.k[3][0], 0);
	EXPECT_FLOAT_EQ(M.k[3][2], 0);
}

TEST_F(CVBOperatorTest, WaveMovesUsedVerticesAlongTheirNormals)
{
	CMesh Src, Dst;
	Src.Into(m_Src);
	Dst.Into(m_Dst);
	m_Ctx.m_AnimTime = 0.25f; // a quarter oscillation: sin = 1 at phase 0
	m_Ctx.m_VBArrayReuse = -1;
	TPtr<CXR_VBOperator> spOp = Create("CXR_VBOperator_Wave");
	const CXW_LayerOperation Op = Oper(XW_LAYEROPCOMP_X | XW_LAYEROPCOMP_Z, {16});
	ASSERT_TRUE(spOp->OnOperate(m_Ctx, Op, &m_Src, &m_Dst));
	EXPECT_NE(m_Dst.m_pV, Dst.m_lV) << "copy flag 0 set: new positions";
	EXPECT_NE(m_Dst.m_pN, Dst.m_lN);
	// Vertex 0 at the origin with normal z: amplitude 16, frequency 1.
	EXPECT_NEAR(m_Dst.m_pV[0].z, 16.0f, 0.05f);
	// Vertex 2 at x = 64 adds 64 / 64 radians to the phase; its normal (1, 0, 0) moves
	// it on x.
	EXPECT_NEAR(m_Dst.m_pV[2].x, 64.0f + 16.0f * std::sin(1.0f + 1.5707963f), 0.05f);
	// Vertex 3 is moved on y only, which the mask leaves out.
	EXPECT_NEAR(m_Dst.m_pV[3].y, 32.0f, 1e-5f);
	EXPECT_EQ(m_Dst.m_pV[1].x, 99.0f) << "an unused vertex is copied untouched";
	EXPECT_EQ(m_Dst.m_pN[1].x, 1.0f);
	EXPECT_NEAR(m_Dst.m_pN[0].Length(), 1.0f, 1e-4f);

	ASSERT_TRUE(spOp->OnOperateFinish(m_Ctx, Op, &m_Src, &m_Dst));
	EXPECT_EQ(m_Ctx.m_VBArrayReuse & 3, 0);
	CVec3Dfp32* pV = m_Dst.m_pV;
	ASSERT_TRUE(spOp->OnOperate(m_Ctx, Op, &m_Src, &m_Dst));
	EXPECT_EQ(m_Dst.m_pV, pV) << "written in place once copied";

	m_Dst.m_pN = nullptr;
	EXPECT_TRUE(spOp->OnOperate(m_Ctx, Op, &m_Src, &m_Dst));
	EXPECT_EQ(Warnings("\xA7" "cf80WARNING: (CXR_VBOperator_Wave::OnOperate) Missing normals."), 1);
}

TEST_F(CVBOperatorTest, GenColorViewNAndGenAlphaLavaWriteChannels)
{
	CMesh Src, Dst;
	Src.Into(m_Src);
	Dst.Into(m_Dst);
	m_Dst.m_Color = CPixel32(0x80402010);
	ASSERT_TRUE(Run("CXR_VBOperator_GenColorViewN", Oper(XW_LAYEROPCOMP_R | XW_LAYEROPCOMP_A, {0.5f, 0.25f})));
	ASSERT_TRUE(m_Dst.m_pCol);
	EXPECT_EQ(uint32(m_Dst.m_pCol[0]), 0xBFBF2010u) << "|z| = 1: round(255 x 0.75) in r and a";
	EXPECT_EQ(uint32(m_Dst.m_pCol[2]), 0x40402010u) << "z = 0: round(255 x 0.25)";
	EXPECT_TRUE(Run("CXR_VBOperator_GenColorViewN", Oper(U, {})));
	EXPECT_EQ(Warnings("\xA7" "cf80WARNING: (CXR_VBOperator_GenColorViewN::OnOperate) Unsupported components: 0040"), 1);

	// Lava: the pass moved vertex 2 by 0.5 along its normal.
	CVec3Dfp32 lMoved[4] = {Dst.m_lV[0], Dst.m_lV[1], CVec3Dfp32(64.5f, 0, 0), Dst.m_lV[3]};
	m_Dst.m_pV = lMoved;
	m_Dst.m_pCol = nullptr;
	ASSERT_TRUE(Run("CXR_VBOperator_GenAlphaLava", Oper(XW_LAYEROPCOMP_A, {1, 0})));
	EXPECT_EQ(uint32(m_Dst.m_pCol[2]), 0x80402010u) << "round(255 x 0.5) = 128, halves to even";
	EXPECT_EQ(uint32(m_Dst.m_pCol[0]), 0x00402010u);
	m_Dst.m_pN = nullptr;
	EXPECT_TRUE(Run("CXR_VBOperator_GenAlphaLava", Oper(XW_LAYEROPCOMP_A, {})));
	EXPECT_EQ(Warnings("\xA7" "cf80WARNING: (CXR_VBOperator_GenAlphaLava::OnOperate) Missing normals."), 1);
}

TEST_F(CVBOperatorTest, GenEnv2MirrorsTheViewVectorOrLetsTheDeviceDoIt)
{
	CMesh Src, Dst;
	Src.Into(m_Src);
	Dst.Into(m_Dst);
	// The eye at (0, 0, 5) looks straight down on vertex 0 with normal z.
	CMat4Dfp32 Model;
	Model.Unit();
	Model.k[3][2] = -5;
	m_Dst.m_pTransform[0] = &Model;
	m_Ctx.m_iFreeTexCoordSet = 2;
	Caps(0);
	ASSERT_TRUE(Run("CXR_VBOperator_GenEnv2", Oper(U | V, {})));
	ASSERT_TRUE(m_Dst.m_pTV[2]);
	EXPECT_NEAR(m_Dst.m_pTV[2][0], 0.5f, 1e-3f);
	EXPECT_NEAR(m_Dst.m_pTV[2][1], 1.0f, 1e-3f) << "R = (0, 0, -5): straight back at the eye";
	EXPECT_EQ(m_Attrib.m_iTexCoordSet[0], 2);

	m_Ctx.m_iFreeTexCoordSet = -1;
	EXPECT_FALSE(Run("CXR_VBOperator_GenEnv2", Oper(U | V, {})));
	m_Src.m_pN = nullptr;
	EXPECT_TRUE(Run("CXR_VBOperator_GenEnv2", Oper(U | V, {})));
	EXPECT_EQ(Warnings("\xA7" "cf80WARNING: (CXR_VBOperator_GenEnv2::OnOperate) Missing normals."), 1);

	Caps(0x800);
	ASSERT_TRUE(Run("CXR_VBOperator_GenEnv2", Oper(U | V, {})));
	EXPECT_EQ(m_Attrib.m_TexGenMode[0], 12);
	ASSERT_TRUE(m_Dst.m_pTransform[2]);
	EXPECT_FLOAT_EQ(m_Dst.m_pTransform[2]->k[3][2], 5) << "the inverse of the model transform";
}

TEST_F(CVBOperatorTest, ParticlesReplaceTheMeshByQuads)
{
	CMesh Src, Dst;
	Src.Into(m_Src);
	Dst.Into(m_Dst);
	m_Dst.m_Color = CPixel32(0xFF00FF00);
	ASSERT_TRUE(Run("CXR_VBOperator_Particles", Oper(XW_LAYEROPCOMP_X | XW_LAYEROPCOMP_Y | XW_LAYEROPCOMP_Z, {2})));
	EXPECT_EQ(m_Dst.m_nV, 12) << "three used vertices, four corners each";
	EXPECT_EQ(m_Dst.m_nPrim, 6);
	EXPECT_EQ(m_Dst.m_PrimType, CRC_PRIMTYPE_TRIANGLELIST);
	EXPECT_EQ(m_Dst.m_pN, nullptr);
	EXPECT_EQ(m_Dst.m_pTransform[0], nullptr);
	EXPECT_EQ(uint32(m_Dst.m_pCol[11]), 0xFF00FF00u);
	EXPECT_FLOAT_EQ(m_Dst.m_pV[4].x, 64 - 1) << "vertex 2 of the mesh, size 2";

	// No position component: nothing happens.
	EXPECT_TRUE(Run("CXR_VBOperator_Particles", Oper(U, {})));
	EXPECT_EQ(Warnings("\xA7" "cf80WARNING: (CXR_VBOperator_Particles::OnOperate) Unsupported components: 0040"), 1);
}

TEST_F(CVBOperatorTest, ParticlesOfMoreThan512VerticesStopTheSurface)
{
	std::vector<CVec3Dfp32> lV(600, CVec3Dfp32(0, 0, 10));
	CXR_VertexBuffer Src;
	Src.m_nV = 600;
	Src.m_pV = lV.data();
	std::vector<uint16> lTri;
	for (int i = 0; i < 600; i++)
		lTri.push_back(uint16(i));
	Src.Render_IndexedTriangles(lTri.data(), 200);
	m_spVBM->Create(1 << 18, 256);
	m_spVBM->Begin(&m_RC);
	m_Src = Src;
	m_Dst = Src;
	m_Dst.m_pAttrib = &m_Attrib;
	EXPECT_FALSE(Run("CXR_VBOperator_Particles", Oper(XW_LAYEROPCOMP_X, {})));
	EXPECT_EQ(Warnings("(CXR_VBOperator_Particles::OnOperate) CXR_Util::Render_Particles Failed."), 1);
}

TEST_F(CVBOperatorTest, DebugOperatorsDrawWiresAtOnce)
{
	CMesh Src, Dst;
	Src.Into(m_Src);
	Dst.Into(m_Dst);
	CMat4Dfp32 Model;
	Model.Unit();
	Model.k[3][0] = 100;
	m_Dst.m_pTransform[0] = &Model;
	ASSERT_TRUE(Run("CXR_VBOperator_Debug_Normals", Oper(0, {2})));
	const std::vector<CRCCall> lWires = m_RC.Calls("Render_Wire");
	ASSERT_EQ(lWires.size(), 3u) << "one per used vertex";
	// Vertex 2 (64, 0, 0) with normal x, moved by the model transform.
	EXPECT_FLOAT_EQ(lWires[1].m_lV[0].x, 164);
	EXPECT_FLOAT_EQ(lWires[1].m_lV[1].x, 166);
	EXPECT_EQ(lWires[1].m_Color, CPixel32(0xFFFFFF00));
	EXPECT_TRUE(Run("CXR_VBOperator_Debug_Tangents", Oper(0, {})));
	EXPECT_EQ(Warnings("\xA7" "cf80WARNING: (CXR_VBOperator_Debug_Tangents::OnOperate) Missing tangents."), 1);
	m_Dst.m_pN = nullptr;
	EXPECT_TRUE(Run("CXR_VBOperator_Debug_Normals", Oper(0, {})));
	EXPECT_EQ(Warnings("\xA7" "cf80WARNING: (CXR_VBOperator_Debug_Normals::OnOperate) Missing normals."), 1);
}

TEST_F(CVBOperatorTest, NV20TransformAttachesANamedClearedRecord)
{
	ASSERT_TRUE(Run("CXR_VBOperator_NV20_Transform", Oper(0, {})));
	ASSERT_TRUE(m_Attrib.m_pExtAttrib);
	ASSERT_EQ(m_Attrib.m_pExtAttrib->m_AttribType, uint32(CRC_EXTATTRIBUTES_NV20));
	const CRC_ExtAttributes_NV20* pExt = static_cast<const CRC_ExtAttributes_NV20*>(m_Attrib.m_pExtAttrib);
	EXPECT_EQ(pExt->m_Control & 0x200, 0u);
	EXPECT_EQ(pExt->m_TextureShaderSwitch, 0);
	EXPECT_STREQ(pExt->m_pTrailingName, "NV20_Transform");
	EXPECT_EQ(pExt->m_lTrailing[0], 0u);
	m_Dst.m_pAttrib = nullptr;
	EXPECT_FALSE(Run("CXR_VBOperator_NV20_Transform", Oper(0, {})));
	EXPECT_EQ(Warnings("\xA7" "cf80WARNING: (CXR_VBOperator_NV20_Transform::OnOperate) No attributes."), 1);
}
