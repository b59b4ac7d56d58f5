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
// The same largest finite float with the sign bit clear and set. The minimum is therefore the most
// negative value, about -3.4e38, and not the smallest positive one.
const uint32 kMaxBits = 0x7F7FFFFF;
const uint32 kMinBits = 0xFF7FFFFF;

// Returns the IEEE bit pattern, so limits can be compared exactly: 1.0f gives 0x3F800000 and
// 128.0f gives 0x43000000. The copy through memcpy avoids the undefined behaviour of reading a
// float through an integer pointer.
uint32 Bits(fp32 _f)
{
	uint32 u;
	memcpy(&u, &_f, 4);
	return u;
}

// Builds an operator from its class name through the object manager, the way the class table is
// addressed. The cast yields null when the object is not a CXR_VBOperator, so callers check the
// result before using it. The returned pointer holds its own reference, because spObj ends with
// this function.
TPtr<CXR_VBOperator> Create(const std::string& _Class)
{
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject(_Class.c_str());
	return TPtr<CXR_VBOperator>(dynamic_cast<CXR_VBOperator*>(spObj.Get()));
}

// Fills just the component mask and the parameter list; the rest of the operation keeps its
// constructed state. An empty list is meaningful: the operator then has to fall back on its own
// values for the absent parameters.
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
	// Declared first, so it is constructed before the members below and destroyed after them. It
	// also supplies the captured console lines and the texture container that the tests read.
	CRenderEnv m_Env;
	CRecordingRC m_RC;
	CRC_Viewport m_VP;
	TPtr<CXR_VBManager> m_spVBM;
	CTestEngine m_Engine;
	// The one attribute record of the pass. m_Dst points at it, so what an operator writes through
	// the destination record can be read here directly.
	CRC_Attributes m_Attrib;
	CXR_VertexBuffer m_Src, m_Dst;
	CXR_VBOperatorContext m_Ctx;

	// Wires the chain an operator walks: context to engine, manager and the two record heads, and
	// destination record to attributes. A failed ASSERT in here makes gtest skip the test body, so
	// the tests may use the manager without checking it again.
	void SetUp() override
	{
		m_RC.Create(nullptr, nullptr);
		m_RC.BeginScene(&m_VP);
		TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CXR_VBManager");
		m_spVBM = dynamic_cast<CXR_VBManager*>(spObj.Get());
		ASSERT_TRUE(m_spVBM);
		// Create sizes the manager and Begin opens it on the render context. Tests that need more
		// or less room repeat both calls in this order.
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
	// Replaces the whole capability mask and does not add to it: after Caps(0x20), a call of
	// Caps(0x400) leaves 0x20 off.
	void Caps(int _Flags) { m_RC.SetCaps(uint32(_Flags)); }
	// Makes a new operator for each call, so nothing kept inside an operator carries over; results
	// pass on only through m_Ctx, m_Src, m_Dst and m_Attrib. A test that needs the same object for
	// several calls creates it itself. An unknown class records a failure and returns false, so a
	// bare EXPECT_FALSE on Run still fails the test in that case.
	bool Run(const char* _pClass, const CXW_LayerOperation& _Op)
	{
		TPtr<CXR_VBOperator> spOp = Create(_pClass);
		EXPECT_TRUE(spOp) << _pClass;
		return spOp && spOp->OnOperate(m_Ctx, _Op, &m_Src, &m_Dst);
	}
	// The texture matrix of unit 0 (identity when none).
	CMat4Dfp32 TexMatrix() const
	{
		// Slot 2 belongs to texture unit 0 and slot 3 to unit 1, while slot 0 holds the model
		// transform. A null slot stands for the identity.
		CMat4Dfp32 M;
		M.Unit();
		return m_Dst.m_pTransform[2] ? *m_Dst.m_pTransform[2] : M;
	}
	// Counts exact matches of the whole line, prefix included, over everything captured so far in
	// the test. Expecting 1 thus proves both that the warning came and that earlier calls did not
	// print it.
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
	// Compared as a float, unlike the limits, which are compared bit by bit.
	fp32 m_Default;
	uint32 m_MinBits; // bit pattern of the minimum
	uint32 m_MaxBits;
};

struct COperatorRow
{
	const char* m_pClass;
	const char* m_pDesc;
	// Order matters: entry i is checked against entry i of the operator's own table.
	std::vector<CParamRow> m_lParams;
	bool m_bHWNone, m_bHW20, m_bHW400; // OnTestHWAccelerated without caps, with 0x20, with 0x400
	// What OnInitSurface must leave in a surface whose flags and requirements started at 0, so
	// these are exactly the bits the hook adds.
	uint32 m_SurfFlags;
	int m_Requirements;
};

// Creates each class of the table by name and asks the same object for its description,
// parameters, acceleration answers and surface needs. A change to any text, default or limit of an
// operator has to be repeated in its row.
TEST_F(CVBOperatorTest, ClassTableIsGolden)
{
	// Bit patterns of 0, 1 and 128, for limits that are not at the ends of the float range.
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
		{"CXR_VBOperator_NV20_GenEnv", "NV20-only perturbed reflection vector cube mapping.", {}, true, true, true,
			NN | XW_SURFFLAGS_NEEDTANGENTS, 0x20},
		{"CXR_VBOperator_NV20_RMBM2D", "NV20-only Reflection mapped bump mapping.", {}, true, true, true, 0, 0x20},
		{"CXR_VBOperator_MultiTxt", "Single pass multitexturing blending setup.", {}, true, true, true, 0, 0x200},
		{"CXR_VBOperator_NV20_Fresnel", "NV20-only perturbed reflection vector cube mapping.", {}, true, true, true,
			NN | XW_SURFFLAGS_NEEDTANGENTS, 0x20},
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
		// A class that cannot be created ends the whole test, so the rows after it are not checked
		// in that run; the trace names the class.
		TPtr<CXR_VBOperator> spOp = Create(Row.m_pClass);
		ASSERT_TRUE(spOp);
		EXPECT_EQ(std::string(spOp->GetDesc().Str()), Row.m_pDesc);
		// Each operator answers with the base name here, not with its own class name.
		EXPECT_EQ(std::string(spOp->GetTypeName(nullptr, nullptr).Str()), "CXR_VBOperator");
		ASSERT_TRUE(spOp->MRTC_GetRuntimeClass()->m_pParent);
		EXPECT_STREQ(spOp->MRTC_GetRuntimeClass()->m_pParent->m_ClassName, "CReferenceCount")
			<< "the class list names the reference-counted base as parent";
		// Must be fatal: the loop below indexes the operator's table by the row's length and would
		// read past its end if the counts differed.
		ASSERT_EQ(spOp->GetNumParams(), int(Row.m_lParams.size()));
		const CXR_VBOperatorParamDesc* pDesc = spOp->GetParamDesc();
		// An operator without parameters returns a null table, not a pointer to an empty one.
		EXPECT_EQ(pDesc == nullptr, Row.m_lParams.empty());
		for (size_t i = 0; i < Row.m_lParams.size(); i++)
		{
			EXPECT_STREQ(pDesc[i].m_pName, Row.m_lParams[i].m_pName);
			EXPECT_STREQ(pDesc[i].m_pDesc, Row.m_lParams[i].m_pDesc);
			EXPECT_EQ(pDesc[i].m_DefaultValue, Row.m_lParams[i].m_Default);
			// Comparing bits is stricter than comparing floats: 0.0f and -0.0f are equal as floats
			// but differ here.
			EXPECT_EQ(Bits(pDesc[i].m_MinValue), Row.m_lParams[i].m_MinBits) << pDesc[i].m_pName;
			EXPECT_EQ(Bits(pDesc[i].m_MaxValue), Row.m_lParams[i].m_MaxBits) << pDesc[i].m_pName;
		}
		Caps(0);
		EXPECT_EQ(spOp->OnTestHWAccelerated(m_Ctx, nullptr, Op), Row.m_bHWNone);
		Caps(0x20);
		EXPECT_EQ(spOp->OnTestHWAccelerated(m_Ctx, nullptr, Op), Row.m_bHW20);
		Caps(0x400);
		EXPECT_EQ(spOp->OnTestHWAccelerated(m_Ctx, nullptr, Op), Row.m_bHW400);
		// A context without an engine gives no way to reach the device's capabilities. The device
		// still has 0x400 set at this point, so for CXR_VBOperator_GenEnv, which answered true
		// just above, only the absent engine accounts for the false.
		CXR_VBOperatorContext NoEngine;
		if (!Row.m_bHWNone)
		{
			EXPECT_FALSE(spOp->OnTestHWAccelerated(NoEngine, nullptr, Op)) << "capability tests need an engine";
		}

		// A new surface for each row keeps the bits set by one operator out of the next
		// comparison.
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
	// Positional: the values go to the selected components in order, not to fixed u, v and w
	// places.
	std::vector<fp32> m_lParams;
	fp32 m_Time;
	fp32 m_U, m_V; // where texture coordinate (1, 0) goes
};

// Each case runs one operator with an empty matrix slot and sends the point (1, 0, 0) through the
// matrix it leaves. The point shows translation, scale and rotation alike, since its result
// includes the translation row.
TEST_F(CVBOperatorTest, TextureMatricesMoveCoordinates)
{
	// Scroll takes the velocities of the selected components first and their wrap ranges after
	// them. {0.5, 2, 8, 3} at time 10 gives u = 5, below its range 8, and v = 20, which leaves 2
	// after wrapping by 3. With no range given, 64 is used: 70 leaves 6, and -70 leaves -6, which
	// becomes 64 - 6 = 58.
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
		// Operators multiply onto a matrix already in the slot, so one left from the previous case
		// would distort this result.
		m_Dst.m_pTransform[2] = nullptr;
		m_Ctx.m_AnimTime = c.m_Time;
		// Fatal along with the next check, because the matrix is read right after.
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
	// Channel 1 selects slot 3; slot 2 has to stay empty, which shows that the unit is honoured.
	m_Ctx.m_iTexChannel = 1;
	ASSERT_TRUE(Run("CXR_VBOperator_Offset", Oper(U, {2})));
	ASSERT_TRUE(Run("CXR_VBOperator_Scale", Oper(U, {3})));
	ASSERT_TRUE(m_Dst.m_pTransform[3]);
	EXPECT_EQ(m_Dst.m_pTransform[2], nullptr);
	CVec3Dfp32 p(1, 0, 0);
	p.MultiplyMatrix(*m_Dst.m_pTransform[3]);
	EXPECT_NEAR(p.x, 9, 1e-5f) << "the earlier matrix applies first: (1 + 2) x 3";

	m_Ctx.m_iVB = 1;
	// Comparing addresses shows that no new matrix is attached for the second record, although the
	// call still reports success.
	const CMat4Dfp32* pBefore = m_Dst.m_pTransform[3];
	EXPECT_TRUE(Run("CXR_VBOperator_Offset", Oper(U, {2})));
	EXPECT_EQ(m_Dst.m_pTransform[3], pBefore) << "later records share record 0's state";
}

// Position and colour components mean nothing to a texture matrix. The operators then warn, leave
// the slot empty and return true, so the pass is still drawn.
TEST_F(CVBOperatorTest, TextureMatricesWarnWithoutTexCoordComponents)
{
	for (const char* pName : {"Offset", "Scroll", "Scale", "Rotate"})
	{
		m_Dst.m_pTransform[2] = nullptr;
		EXPECT_TRUE(Run((std::string("CXR_VBOperator_") + pName).c_str(), Oper(XW_LAYEROPCOMP_X | XW_LAYEROPCOMP_R, {1})));
		EXPECT_EQ(m_Dst.m_pTransform[2], nullptr);
		// The literal is split after \xA7 because a hex escape takes in every hex digit that
		// follows it; joined together, c, f, 8 and 0 would become part of the escape. The mask is
		// printed as four hex digits.
		EXPECT_EQ(Warnings(std::string("\xA7" "cf80WARNING: (CXR_VBOperator_") + pName + "::OnOperate) Unsupported components: 0801"),
			1)
			<< pName;
	}
}

TEST_F(CVBOperatorTest, TextureMatrixFailsWhenTheManagerIsFull)
{
	// Replaces the fixture's manager contents with a tiny one, so that it can be filled in a few
	// steps.
	m_spVBM->Create(64, 4);
	m_spVBM->Begin(&m_RC);
	// Drains the manager until Alloc returns null. The operator then finds no room for its matrix
	// and has to return false instead of writing through a null pointer.
	while (m_spVBM->Alloc(16))
		;
	EXPECT_FALSE(Run("CXR_VBOperator_Offset", Oper(U, {1})));
}

// Needs no fixture, as the call is made on the bare object without context or records. The cast
// also shows that the scroll operator derives from CXR_VBOperator_Util.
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
		// The animation picks a frame by adding to the first ID, so the test relies on these four
		// IDs being consecutive, ID0 to ID0 + 3.
		const int ID = m_Env.m_spTC->AllocID(0, i, "anim");
		ID0 = i == 0 ? ID : ID0;
	}
	// The frame is the fraction of the current loop times the count, rounded and clamped to the
	// last frame. With {4, 2}, time 0.2 gives 0.1 x 4 = 0.4 and frame 0; time 2.6 is 0.6 into the
	// second loop, 0.3 x 4 = 1.2 and frame 1; time 1.9 gives 3.8, rounded to 4 and clamped to 3.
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
		// The operator overwrites this ID with the chosen frame's, so it must be reset, or the
		// frames of successive cases would add up.
		m_Attrib.m_TextureID[0] = ID0;
		m_Ctx.m_AnimTime = c.m_Time;
		ASSERT_TRUE(Run("CXR_VBOperator_TextureAnim", Oper(0, c.m_lParams)));
		EXPECT_EQ(m_Attrib.m_TextureID[0], ID0 + c.m_Frame) << "time " << c.m_Time;
	}
	// Past the allocated textures the unit gets no texture.
	m_Attrib.m_TextureID[0] = ID0 + 2;
	m_Ctx.m_AnimTime = 1.5f;
	// Frame 3 counted from ID0 + 2 is ID0 + 5, while the last allocated ID is ID0 + 3, so 0 is
	// stored.
	ASSERT_TRUE(Run("CXR_VBOperator_TextureAnim", Oper(0, {4, 2})));
	EXPECT_EQ(m_Attrib.m_TextureID[0], 0);

	TPtr<CXR_VBOperator> spOp = Create("CXR_VBOperator_TextureAnim");
	CXW_SurfaceLayer Layer;
	Layer.m_TextureID = ID0;
	const CXW_LayerOperation Op = Oper(0, {4, 2});
	// These queries start from the layer's texture ID and not from the pass attributes, and they
	// work with a null first argument. Frame numbers are clamped at both ends: 9 gives the last
	// texture and -1 the first. A count of 0 is raised to 1.
	EXPECT_EQ(spOp->GetNumTextures(nullptr, Layer, Op), 4);
	EXPECT_EQ(spOp->GetTexture(nullptr, Layer, Op, 2), ID0 + 2);
	EXPECT_EQ(spOp->GetTexture(nullptr, Layer, Op, 9), ID0 + 3);
	EXPECT_EQ(spOp->GetTexture(nullptr, Layer, Op, -1), ID0);
	EXPECT_EQ(spOp->GetNumTextures(nullptr, Layer, Oper(0, {0})), 1);

	// Counts up to the parameter's 3.4e38, and NaN, are range-checked before they are
	// converted; a time that is not finite shows the first frame.
	EXPECT_EQ(spOp->GetNumTextures(nullptr, Layer, Oper(0, {3e38f})), 65536);
	EXPECT_EQ(spOp->GetNumTextures(nullptr, Layer, Oper(0, {NAN})), 1);
	EXPECT_EQ(spOp->GetTexture(nullptr, Layer, Oper(0, {NAN}), 2), ID0);
	// Converting an infinite or NaN float to an integer is undefined in C++, so the time has to be
	// checked before a frame number is made of it. The huge count and the tiny animation time make
	// the quotient extreme as well.
	for (fp32 Time : {INFINITY, NAN})
	{
		m_Attrib.m_TextureID[0] = ID0;
		m_Ctx.m_AnimTime = Time;
		ASSERT_TRUE(Run("CXR_VBOperator_TextureAnim", Oper(0, {3e38f, 1e-30f})));
		EXPECT_EQ(m_Attrib.m_TextureID[0], ID0) << Time;
	}
}

TEST_F(CVBOperatorTest, TextureAnimNeedsAttributes)
{
	// The texture ID lives in the attributes, so without them there is nowhere to store the frame:
	// the operator warns and returns false.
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
	// Vertex 1 is a marker. Its 99s are not referenced by the triangle, so an operator that
	// touches it, or counts it, is noticed.
	CVec3Dfp32 m_lV[4] = {CVec3Dfp32(0, 0, 0), CVec3Dfp32(99, 99, 99), CVec3Dfp32(64, 0, 0), CVec3Dfp32(0, 32, 0)};
	// Unit length, with a different axis for each used vertex: z for 0, x for 2 and y for 3.
	CVec3Dfp32 m_lN[4] = {CVec3Dfp32(0, 0, 1), CVec3Dfp32(1, 0, 0), CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 1, 0)};
	uint16 m_lTri[3] = {0, 2, 3};

	// Points the record at this mesh's own arrays, so the mesh must outlive each use of the
	// record. The partial-use flag is added after the triangle is set, and it marks that the index
	// list does not cover all four vertices.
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
	// Source and destination get separate meshes, so a pointer that changes or a value written in
	// one can be told from the other.
	CMesh Src, Dst;
	Src.Into(m_Src);
	Dst.Into(m_Dst);
	m_Ctx.m_iFreeTexCoordSet = 1;
	Caps(0);
	ASSERT_TRUE(Run("CXR_VBOperator_GenEnv", Oper(U | V, {})));
	ASSERT_TRUE(m_Dst.m_pTV[1]);
	// Two floats per vertex, so vertex n starts at element 2n. Elements 2 and 3 belong to the
	// unreferenced vertex 1 and are not checked.
	EXPECT_EQ(m_Dst.m_nTVComp[1], 2);
	// Unit 0 has to be redirected to the set just filled; otherwise it would go on reading its
	// former coordinates.
	EXPECT_EQ(m_Attrib.m_iTexCoordSet[0], 1);
	// The three results fit u = 0.5 + x / 2 and v = 0.5 - y / 2: normal (1, 0, 0) gives (1, 0.5)
	// and normal (0, 1, 0) gives (0.5, 0).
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
	// The free set is still -1 here, yet the call succeeds, which shows that the normals are
	// tested before the set.
	m_Dst.m_pN = nullptr;
	EXPECT_TRUE(Run("CXR_VBOperator_GenEnv", Oper(U | V, {})));
	EXPECT_EQ(Warnings("\xA7" "cf80WARNING: (CXR_VBOperator_GenEnv::OnOperate) Missing normals."), 1);

	// The device generates them when it can.
	Caps(0x400);
	m_Dst.m_pTV[2] = nullptr;
	// Normals and a free set are still absent, and the call succeeds without either, because the
	// coordinates are no longer computed here.
	EXPECT_TRUE(Run("CXR_VBOperator_GenEnv", Oper(U | V, {})));
	EXPECT_EQ(m_Attrib.m_TexGenMode[0], 6);
}

TEST_F(CVBOperatorTest, GenReflectionSetsCubeGenerationWithTheViewRotation)
{
	Caps(0);
	// Without the capability the operator only warns and returns true, so the pass is drawn
	// without generated coordinates.
	EXPECT_TRUE(Run("CXR_VBOperator_GenReflection", Oper(U | V | W, {})));
	EXPECT_EQ(Warnings("\xA7" "cf80WARNING: (CXR_VBOperator_GenReflection::OnOperate) Software fallback not implemented."), 1);
	Caps(0x20);
	EXPECT_TRUE(Run("CXR_VBOperator_GenReflection", Oper(U | V | W, {})));
	// The generation mode is set even though no view matrix is given; only the matrix step is
	// skipped, with a warning.
	EXPECT_EQ(m_Attrib.m_TexGenMode[0], 5);
	EXPECT_EQ(Warnings("(CXR_VBOperator_GenReflection::OnOperate) WARNING: No world-2-view transform available."), 1);
	CMat4Dfp32 W2V;
	W2V.Unit();
	// A quarter turn about z together with a translation. Both are needed below: the turn to tell
	// a matrix from its transpose, the translation to show that it is dropped.
	W2V.k[0][0] = 0; W2V.k[0][1] = 1; W2V.k[1][0] = -1; W2V.k[1][1] = 0;
	W2V.k[3][0] = 5; W2V.k[3][1] = 6; W2V.k[3][2] = 7;
	m_Ctx.m_pWorld2View = &W2V;
	EXPECT_TRUE(Run("CXR_VBOperator_GenReflection", Oper(U | V | W, {})));
	ASSERT_TRUE(m_Dst.m_pTransform[2]);
	// The result is the transposed rotation, which for a pure rotation is its inverse: element (0,
	// 1) was 1 and is now -1, the former (1, 0). The translation 5, 6, 7 is gone, since a
	// reflection vector is a direction and must not be moved.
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
	// All bits set means that no array has been copied for this pass yet. The operator must then
	// write to new arrays, or it would change vertices that other users of the mesh still read.
	m_Ctx.m_VBArrayReuse = -1;
	// One object is kept, because OnOperate, OnOperateFinish and a second OnOperate are tested as
	// a sequence.
	TPtr<CXR_VBOperator> spOp = Create("CXR_VBOperator_Wave");
	// Only the amplitude is given, so the frequency keeps its default of one oscillation per
	// second. The mask admits movement on x and z.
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
	// The wave bends the surface, so the normals are changed too and must still have unit length.
	EXPECT_NEAR(m_Dst.m_pN[0].Length(), 1.0f, 1e-4f);

	ASSERT_TRUE(spOp->OnOperateFinish(m_Ctx, Op, &m_Src, &m_Dst));
	// The two low bits, for positions and normals, are cleared once both arrays are private to the
	// pass. The next operator in the chain can then skip the copy.
	EXPECT_EQ(m_Ctx.m_VBArrayReuse & 3, 0);
	// Remembered so that the second run can be shown to work in the same array.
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
	// Alpha is the top byte, then red, green and blue. With no colour array on the record, this
	// colour fills the new one, and the operator replaces only the channels in its mask.
	m_Dst.m_Color = CPixel32(0x80402010);
	ASSERT_TRUE(Run("CXR_VBOperator_GenColorViewN", Oper(XW_LAYEROPCOMP_R | XW_LAYEROPCOMP_A, {0.5f, 0.25f})));
	ASSERT_TRUE(m_Dst.m_pCol);
	// 255 x (1 x 0.5 + 0.25) = 191.25 gives 0xBF. The next vertex has z = 0, so 63.75 gives 0x40.
	// Green 0x20 and blue 0x10 survive, as they are not in the mask.
	EXPECT_EQ(uint32(m_Dst.m_pCol[0]), 0xBFBF2010u) << "|z| = 1: round(255 x 0.75) in r and a";
	EXPECT_EQ(uint32(m_Dst.m_pCol[2]), 0x40402010u) << "z = 0: round(255 x 0.25)";
	EXPECT_TRUE(Run("CXR_VBOperator_GenColorViewN", Oper(U, {})));
	EXPECT_EQ(Warnings("\xA7" "cf80WARNING: (CXR_VBOperator_GenColorViewN::OnOperate) Unsupported components: 0040"), 1);
	// The normals are turned into view space first: x goes to -z, z to x.
	CMat4Dfp32 M2V;
	M2V.Unit();
	M2V.SetRow(0, CVec3Dfp32(0, 0, -1));
	M2V.SetRow(2, CVec3Dfp32(1, 0, 0));
	m_Ctx.m_pModel2View = &M2V;
	// Without this the operator would continue on the array of the first run and the untouched
	// channels would not show m_Color.
	m_Dst.m_pCol = nullptr;
	ASSERT_TRUE(Run("CXR_VBOperator_GenColorViewN", Oper(XW_LAYEROPCOMP_G | XW_LAYEROPCOMP_B, {})));
	// The matrix is a local of this test; the later runs are meant to work on the normals as they
	// are.
	m_Ctx.m_pModel2View = nullptr;
	ASSERT_TRUE(m_Dst.m_pCol);
	EXPECT_EQ(uint32(m_Dst.m_pCol[0]), 0x80400000u) << "(0, 0, 1) lies in the view plane: 0 in g and b";
	EXPECT_EQ(uint32(m_Dst.m_pCol[2]), 0x8040FFFFu) << "(1, 0, 0) faces the view: 255 in g and b";
	// Normal (0, 1, 0) maps to itself under the unchanged middle row, so its z is 0 and both
	// channels are 0.
	EXPECT_EQ(uint32(m_Dst.m_pCol[3]), 0x80400000u);
	// Kept aside for the missing-normals case, because the lava part below needs the normals
	// again.
	CVec3Dfp32* pN = m_Dst.m_pN;
	m_Dst.m_pN = nullptr;
	EXPECT_TRUE(Run("CXR_VBOperator_GenColorViewN", Oper(XW_LAYEROPCOMP_R, {})));
	EXPECT_EQ(Warnings("\xA7" "cf80WARNING: (CXR_VBOperator_GenColorViewN::OnOperate) Missing normals."), 1);
	m_Dst.m_pN = pN;

	// Lava: the pass moved vertex 2 by 0.5 along its normal.
	CVec3Dfp32 lMoved[4] = {Dst.m_lV[0], Dst.m_lV[1], CVec3Dfp32(64.5f, 0, 0), Dst.m_lV[3]};
	// Only the destination gets the moved positions. The operator measures each vertex against the
	// source record, so the difference is (0.5, 0, 0) for vertex 2 and zero for the others.
	m_Dst.m_pV = lMoved;
	m_Dst.m_pCol = nullptr;
	// The offset is given as 0 because its default is 1. For vertex 2, (0.5, 0, 0) dotted with the
	// normal (1, 0, 0) is 0.5, which becomes alpha 0x80; the unmoved vertex 0 gets alpha 0.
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
	// The software form derives the eye position from the destination record's model transform, so
	// the record must carry it before the operator runs.
	m_Dst.m_pTransform[0] = &Model;
	m_Ctx.m_iFreeTexCoordSet = 2;
	Caps(0);
	ASSERT_TRUE(Run("CXR_VBOperator_GenEnv2", Oper(U | V, {})));
	ASSERT_TRUE(m_Dst.m_pTV[2]);
	EXPECT_NEAR(m_Dst.m_pTV[2][0], 0.5f, 1e-3f);
	EXPECT_NEAR(m_Dst.m_pTV[2][1], 1.0f, 1e-3f) << "R = (0, 0, -5): straight back at the eye";
	EXPECT_EQ(m_Attrib.m_iTexCoordSet[0], 2);

	m_Ctx.m_iFreeTexCoordSet = -1;
	// Coordinates have to be computed here but there is no set to put them in, so the pass fails.
	EXPECT_FALSE(Run("CXR_VBOperator_GenEnv2", Oper(U | V, {})));
	// Clearing the source's normals is enough to trigger the warning although the destination
	// still has its own, so this operator reads the source record. The free set is still -1, so
	// normals are again tested first.
	m_Src.m_pN = nullptr;
	EXPECT_TRUE(Run("CXR_VBOperator_GenEnv2", Oper(U | V, {})));
	EXPECT_EQ(Warnings("\xA7" "cf80WARNING: (CXR_VBOperator_GenEnv2::OnOperate) Missing normals."), 1);

	// On the device path neither the missing normals nor the missing set matters. The operator
	// sets a generation mode and a texture matrix instead.
	Caps(0x800);
	ASSERT_TRUE(Run("CXR_VBOperator_GenEnv2", Oper(U | V, {})));
	EXPECT_EQ(m_Attrib.m_TexGenMode[0], 12);
	ASSERT_TRUE(m_Dst.m_pTransform[2]);
	// The model moves by -5 on z, so its inverse moves by +5.
	EXPECT_FLOAT_EQ(m_Dst.m_pTransform[2]->k[3][2], 5) << "the inverse of the model transform";
}

TEST_F(CVBOperatorTest, ParticlesReplaceTheMeshByQuads)
{
	CMesh Src, Dst;
	Src.Into(m_Src);
	Dst.Into(m_Dst);
	m_Dst.m_Color = CPixel32(0xFF00FF00);
	ASSERT_TRUE(Run("CXR_VBOperator_Particles", Oper(XW_LAYEROPCOMP_X | XW_LAYEROPCOMP_Y | XW_LAYEROPCOMP_Z, {2})));
	// Corner i of particle p is element 4p + i, and particles exist only for referenced vertices,
	// so particle 1 comes from mesh vertex 2. The two triangles of each of the 3 quads make the 6
	// primitives.
	EXPECT_EQ(m_Dst.m_nV, 12) << "three used vertices, four corners each";
	EXPECT_EQ(m_Dst.m_nPrim, 6);
	EXPECT_EQ(m_Dst.m_PrimType, CRC_PRIMTYPE_TRIANGLELIST);
	// Quads are built in their final place, so neither the mesh's normals nor its model transform
	// may stay on the record.
	EXPECT_EQ(m_Dst.m_pN, nullptr);
	EXPECT_EQ(m_Dst.m_pTransform[0], nullptr);
	// Element 11 is the last corner of the last particle; checking it shows that the record's
	// colour is spread over the whole new array.
	EXPECT_EQ(uint32(m_Dst.m_pCol[11]), 0xFF00FF00u);
	// A corner lies half the size away from the centre: 64 - 2 / 2 = 63.
	EXPECT_FLOAT_EQ(m_Dst.m_pV[4].x, 64 - 1) << "vertex 2 of the mesh, size 2";

	// With a model-to-view matrix the quads stand around the vertices in view space.
	CMesh Moved;
	Moved.Into(m_Dst);
	CMat4Dfp32 M2V;
	M2V.Unit();
	M2V.SetRow(3, CVec3Dfp32(100, 0, 0));
	m_Ctx.m_pModel2View = &M2V;
	ASSERT_TRUE(Run("CXR_VBOperator_Particles", Oper(XW_LAYEROPCOMP_X | XW_LAYEROPCOMP_Y | XW_LAYEROPCOMP_Z, {2})));
	m_Ctx.m_pModel2View = nullptr;
	EXPECT_EQ(m_Dst.m_nV, 12);
	// The vertex is first moved to view space, 64 + 100 = 164, and the corner is then placed 1
	// unit from it.
	EXPECT_FLOAT_EQ(m_Dst.m_pV[4].x, 164 - 1);

	// No position component: nothing happens.
	EXPECT_TRUE(Run("CXR_VBOperator_Particles", Oper(U, {})));
	EXPECT_EQ(Warnings("\xA7" "cf80WARNING: (CXR_VBOperator_Particles::OnOperate) Unsupported components: 0040"), 1);
}

TEST_F(CVBOperatorTest, ParticlesOfMoreThan512VerticesStopTheSurface)
{
	// All vertices share one position, because only their number counts. Each index occurs once,
	// so the 200 triangles reference all 600, above the limit of 512.
	std::vector<CVec3Dfp32> lV(600, CVec3Dfp32(0, 0, 10));
	CXR_VertexBuffer Src;
	Src.m_nV = 600;
	Src.m_pV = lV.data();
	std::vector<uint16> lTri;
	for (int i = 0; i < 600; i++)
		lTri.push_back(uint16(i));
	Src.Render_IndexedTriangles(lTri.data(), 200);
	// Four times the fixture's size, so that the vertex limit is tested and not a full manager.
	m_spVBM->Create(1 << 18, 256);
	m_spVBM->Begin(&m_RC);
	// Copying a whole record also replaces m_pAttrib, which is why the attributes are attached
	// again two lines below. The copies still refer to the local vertex and index arrays.
	m_Src = Src;
	m_Dst = Src;
	m_Dst.m_pAttrib = &m_Attrib;
	// Unlike a wrong component mask, which only warns, too many particles make the operator return
	// false.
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
	// The wires are already recorded when OnOperate returns: they go straight to the render
	// context and not into the record, so the mesh itself is left for its normal drawing.
	const std::vector<CRCCall> lWires = m_RC.Calls("Render_Wire");
	// Fatal, since element 1 is read next. That element is vertex 2, because the unreferenced
	// vertex 1 gets no wire.
	ASSERT_EQ(lWires.size(), 3u) << "one per used vertex";
	// Vertex 2 (64, 0, 0) with normal x, moved by the model transform.
	EXPECT_FLOAT_EQ(lWires[1].m_lV[0].x, 164);
	// The start is 64 + 100 = 164, and a length of 2 along x ends at 166.
	EXPECT_FLOAT_EQ(lWires[1].m_lV[1].x, 166);
	EXPECT_EQ(lWires[1].m_Color, CPixel32(0xFFFFFF00));
	EXPECT_TRUE(Run("CXR_VBOperator_Debug_Tangents", Oper(0, {})));
	EXPECT_EQ(Warnings("\xA7" "cf80WARNING: (CXR_VBOperator_Debug_Tangents::OnOperate) Missing tangents."), 1);
	// With sets 2 and 3 of three floats: the first tangents in red, then the second in
	// green, each of the default length 8, from the moved vertices.
	fp32 lT0[12] = {1, 0, 0, 9, 9, 9, 0, 1, 0, 0, 0, 1};
	fp32 lT1[12] = {0, 0, 1, 9, 9, 9, 0, 0, -1, 1, 0, 0};
	m_Dst.m_pTV[2] = lT0;
	m_Dst.m_pTV[3] = lT1;
	m_Dst.m_nTVComp[2] = m_Dst.m_nTVComp[3] = 3;
	// The recorder keeps the calls of the earlier runs, so the new wires are taken from this
	// position on.
	const size_t nBefore = m_RC.Calls("Render_Wire").size();
	EXPECT_TRUE(Run("CXR_VBOperator_Debug_Tangents", Oper(0, {})));
	const std::vector<CRCCall> lAll = m_RC.Calls("Render_Wire");
	// Three used vertices times two tangent sets. The wires are grouped by set, so vertex 2 is
	// element 1 for the first set and 3 + 1 = 4 for the second.
	ASSERT_EQ(lAll.size(), nBefore + 6);
	const std::vector<CRCCall> lT(lAll.begin() + std::ptrdiff_t(nBefore), lAll.end());
	for (int i = 0; i < 3; i++)
	{
		EXPECT_EQ(lT[size_t(i)].m_Color, CPixel32(0xFFFF0000)) << i;
		EXPECT_EQ(lT[size_t(3 + i)].m_Color, CPixel32(0xFF00FF00)) << i;
	}
	// Vertex 2 (64, 0, 0): tangent (0, 1, 0), bitangent (0, 0, -1), moved by x 100.
	EXPECT_TRUE(lT[1].m_lV[0].AlmostEqual(CVec3Dfp32(164, 0, 0), 1e-4f));
	EXPECT_TRUE(lT[1].m_lV[1].AlmostEqual(CVec3Dfp32(164, 8, 0), 1e-4f));
	EXPECT_TRUE(lT[4].m_lV[1].AlmostEqual(CVec3Dfp32(164, 0, -8), 1e-4f));
	m_Dst.m_pTV[2] = m_Dst.m_pTV[3] = nullptr;
	m_Dst.m_pN = nullptr;
	EXPECT_TRUE(Run("CXR_VBOperator_Debug_Normals", Oper(0, {})));
	EXPECT_EQ(Warnings("\xA7" "cf80WARNING: (CXR_VBOperator_Debug_Normals::OnOperate) Missing normals."), 1);
}

TEST_F(CVBOperatorTest, NV20TransformAttachesANamedClearedRecord)
{
	ASSERT_TRUE(Run("CXR_VBOperator_NV20_Transform", Oper(0, {})));
	ASSERT_TRUE(m_Attrib.m_pExtAttrib);
	// The type tag has to be checked before the cast, as the attributes hold only a pointer to the
	// common base record.
	ASSERT_EQ(m_Attrib.m_pExtAttrib->m_AttribType, uint32(CRC_EXTATTRIBUTES_NV20));
	const CRC_ExtAttributes_NV20* pExt = static_cast<const CRC_ExtAttributes_NV20*>(m_Attrib.m_pExtAttrib);
	// The same control bit is set in the combiner records that ExpectCombiners checks; here it
	// must be clear.
	EXPECT_EQ(pExt->m_Control & 0x200, 0u);
	EXPECT_EQ(pExt->m_TextureShaderSwitch, 0);
	EXPECT_STREQ(pExt->m_pTrailingName, "NV20_Transform");
	EXPECT_EQ(pExt->m_lTrailing[0], 0u);
	m_Dst.m_pAttrib = nullptr;
	EXPECT_FALSE(Run("CXR_VBOperator_NV20_Transform", Oper(0, {})));
	EXPECT_EQ(Warnings("\xA7" "cf80WARNING: (CXR_VBOperator_NV20_Transform::OnOperate) No attributes."), 1);
}

// ---------------------------------------------------------------------------------
// Register-combiner operators
// ---------------------------------------------------------------------------------
namespace
{
// Tokens of the register-combiner and texture-shader extensions.
const uint16 kZero = 0, kDiscard = 0x8530, kId = 0x8536, kInv = 0x8537, kExpand = 0x8538, kHalfBias = 0x853A,
			 kScale2 = 0x853E;
const uint16 kRGB = 0x1907, kAlpha = 0x1906, kBlue = 0x1905;
const uint16 kTex0 = 0x84C0, kTex1 = 0x84C1, kTex2 = 0x84C2, kTex3 = 0x84C3, kC0 = 0x852A, kC1 = 0x852B,
			 kPrim = 0x852C, kSpare0 = 0x852E, kSpare1 = 0x852F, kFog = 0x0B60;
const uint16 kTexture2D = 0x0DE1, kPassThrough = 0x86E6, kDot = 0x86EC, kDotTexture2D = 0x86EE,
			 kDotReflectCube = 0x86F2;

// Register, mapping and component usage in the order of the brace lists below; reordering the
// members would silently change each expected value.
struct CIn
{
	uint16 m_Reg, m_Map, m_Usage;
};
// The order is the AB product, the CD product, their sum, then scale, bias and flags. The brace
// lists below depend on it.
struct COut
{
	uint16 m_AB, m_CD, m_Sum, m_Scale, m_Bias, m_Flags;
};
const CIn kZeroRGB = {kZero, kId, kRGB}, kZeroA = {kZero, kId, kAlpha};
// The zero register read through the inverting mapping is 1 - 0 = 1, which is how a constant one
// is fed to a combiner input.
const CIn kOneRGB = {kZero, kInv, kRGB}, kOneA = {kZero, kInv, kAlpha};
const COut kNoOut = {kDiscard, kDiscard, kDiscard, 0, 0, 0};

CIn RGBOf(uint16 _Reg) { return {_Reg, kId, kRGB}; }
CIn AOf(uint16 _Reg) { return {_Reg, kId, kAlpha}; }

// Starts as a cleared stage: all inputs zero and all outputs discarded. A test fills in only what
// its program changes, and the comparison still covers each remaining field.
struct CStage
{
	CIn m_lRGB[4] = {kZeroRGB, kZeroRGB, kZeroRGB, kZeroRGB};
	CIn m_lA[4] = {kZeroA, kZeroA, kZeroA, kZeroA};
	COut m_RGBOut = kNoOut, m_AOut = kNoOut;
};

// Seven inputs, A to G. The last one supplies the alpha, so its default reads the alpha part of
// the zero register.
struct CFinal
{
	CIn m_lIn[7] = {kZeroRGB, kZeroRGB, kZeroRGB, kZeroRGB, kZeroRGB, kZeroRGB, kZeroA};
};

void ExpectIn(const CRC_NV10CombinerInput& _In, const CIn& _Want, const std::string& _What)
{
	EXPECT_EQ(_In.m_Register, _Want.m_Reg) << _What;
	EXPECT_EQ(_In.m_Mapping, _Want.m_Map) << _What;
	EXPECT_EQ(_In.m_ComponentUsage, _Want.m_Usage) << _What;
}

void ExpectOut(const CRC_NV10CombinerOutput& _Out, const COut& _Want, const std::string& _What)
{
	EXPECT_EQ(_Out.m_ABOutput, _Want.m_AB) << _What;
	EXPECT_EQ(_Out.m_CDOutput, _Want.m_CD) << _What;
	EXPECT_EQ(_Out.m_SumOutput, _Want.m_Sum) << _What;
	EXPECT_EQ(_Out.m_Scale, _Want.m_Scale) << _What;
	EXPECT_EQ(_Out.m_Bias, _Want.m_Bias) << _What;
	EXPECT_EQ(_Out.m_Flags, _Want.m_Flags) << _What;
}

// The stages in use (the control word's low byte) and the final combiner, field by
// field.
void ExpectCombiners(const CRC_ExtAttributes_NV10& _Ext, const std::vector<CStage>& _lStages, const CFinal& _Final)
{
	// Guards the indexing below. In a helper a failed ASSERT returns only from the helper, so the
	// calling test goes on with its own checks.
	ASSERT_EQ(_Ext.m_Control & 0xFF, _lStages.size());
	EXPECT_EQ(_Ext.m_Control & 0x700, 0x200u) << "switch 9 as the clear leaves it";
	for (size_t s = 0; s < _lStages.size(); s++)
	{
		const std::string Stage = "stage " + std::to_string(s);
		for (int i = 0; i < 4; i++)
		{
			// The letter names the input, so a mismatch reports for example "stage 1 RGB C".
			ExpectIn(_Ext.m_lCombiners[s].m_lRGBInputs[i], _lStages[s].m_lRGB[i], Stage + " RGB " + char('A' + i));
			ExpectIn(_Ext.m_lCombiners[s].m_lAlphaInputs[i], _lStages[s].m_lA[i], Stage + " alpha " + char('A' + i));
		}
		ExpectOut(_Ext.m_lCombiners[s].m_RGBOutput, _lStages[s].m_RGBOut, Stage + " RGB output");
		ExpectOut(_Ext.m_lCombiners[s].m_AlphaOutput, _lStages[s].m_AOut, Stage + " alpha output");
	}
	for (int i = 0; i < 7; i++)
		ExpectIn(_Ext.m_lFinalCombiner[i], _Final.m_lIn[i], std::string("final ") + char('A' + i));
}

// An NV20 record with the four shader operations (each reading unit 0), the shaders
// switched on, the first constant white, one cleared stage and a final combiner of
// texture _TexRegister x the primary colour with the primary alpha.
void ExpectShaderRecord(const CRC_Attributes& _A, const uint16 (&_lOps)[4], uint16 _TexRegister)
{
	ASSERT_TRUE(_A.m_pExtAttrib);
	ASSERT_EQ(_A.m_pExtAttrib->m_AttribType, uint32(CRC_EXTATTRIBUTES_NV20));
	const CRC_ExtAttributes_NV20& _Ext = *static_cast<const CRC_ExtAttributes_NV20*>(_A.m_pExtAttrib);
	// The final combiner computes A x B + (1 - A) x C + D. With C and D left at zero, only texture
	// times primary colour remains.
	CFinal Final;
	Final.m_lIn[0] = RGBOf(_TexRegister);
	Final.m_lIn[1] = RGBOf(kPrim);
	Final.m_lIn[6] = AOf(kPrim);
	// One stage is in use but does nothing; the work is done by the texture shaders and the final
	// combiner.
	ExpectCombiners(_Ext, {CStage()}, Final);
	for (int i = 0; i < 4; i++)
	{
		EXPECT_EQ(_Ext.m_lTextureShaders[i].m_Operation, _lOps[i]) << "shader " << i;
		EXPECT_EQ(_Ext.m_lTextureShaders[i].m_PreviousTexture, kTex0) << "shader " << i;
		EXPECT_EQ(_Ext.m_lTextureShaders[i].m_Value, 0u) << "shader " << i;
	}
	EXPECT_EQ(_Ext.m_TextureShaderSwitch, 1);
	EXPECT_EQ(uint32(_Ext.m_lConst0[0]), 0xFFFFFFFFu);
}

// Returns null both when there is no record and when it is of another type, so callers can assert
// on the result before reading it.
const CRC_ExtAttributes_TexEnv* Program(const CRC_Attributes& _A)
{
	if (!_A.m_pExtAttrib || _A.m_pExtAttrib->m_AttribType != CRC_EXTATTRIBUTES_TEXENV)
		return nullptr;
	return static_cast<const CRC_ExtAttributes_TexEnv*>(_A.m_pExtAttrib);
}
} // namespace

TEST_F(CVBOperatorTest, CombinerOperatorsNameTheirProgramsWhenTheDeviceRunsThem)
{
	// Fresnel packs its two values as four equal bytes, each the value x 127, rounded and clamped
	// to 255. The default scale 1 gives 0x7F7F7F7F, and 3.0 gives 381, clamped to 0xFF in all
	// bytes, which reads as -1. In the other rows -1 is simply a parameter that was not set.
	struct
	{
		const char* m_pClass;
		std::vector<fp32> m_lParams;
		const char* m_pName;
		int32 m_Param0, m_Param1;
	} lCases[] = {
		{"CXR_VBOperator_NV20_RMBM2D", {}, "RMBM2D", -1, -1},
		{"CXR_VBOperator_NV20_GenEnv", {}, "GenEnv", -1, -1},
		{"CXR_VBOperator_NV20_Fresnel", {}, "Fresnel", 0x7F7F7F7F, 0},
		{"CXR_VBOperator_NV20_Fresnel", {0.5f, 3.0f}, "Fresnel", 0x40404040, -1}, // round(63.5) = 64; 381 -> 255
		{"CXR_VBOperator_MultiTxt", {}, "MultiTxt_None", -1, -1},
		{"CXR_VBOperator_MultiTxt", {1}, "MultiTxt_AlphaBlend", -1, -1},
		{"CXR_VBOperator_MultiTxt", {7}, "MultiTxt_Multiply2", -1, -1},
		{"CXR_VBOperator_MultiTxt", {8}, "MultiTxt_MulAdd", -1, -1},
	};
	CMat4Dfp32 M2V;
	M2V.Unit();
	// Fresnel fails without this matrix; the other operators of the table do not depend on it
	// here.
	m_Ctx.m_pModel2View = &M2V;
	// With all three bits the operators attach a record that only names a program. Without
	// 0x400000 the same MultiTxt call builds combiner stages, and with 0x200000 alone it chooses a
	// texture environment mode.
	Caps(0x400000 | 0x20000 | 0x200000);
	for (const auto& c : lCases)
	{
		SCOPED_TRACE(std::string(c.m_pClass) + " " + c.m_pName);
		// Cleared each time, so a record left by the previous case cannot pass for a new one.
		m_Attrib.m_pExtAttrib = nullptr;
		ASSERT_TRUE(Run(c.m_pClass, Oper(0, c.m_lParams)));
		const CRC_ExtAttributes_TexEnv* pExt = Program(m_Attrib);
		ASSERT_TRUE(pExt);
		EXPECT_STREQ(pExt->m_pProgramName, c.m_pName);
		EXPECT_EQ(pExt->m_lParams[0], c.m_Param0);
		EXPECT_EQ(pExt->m_lParams[1], c.m_Param1);
		for (int i = 2; i < CRC_ExtAttributes_TexEnv::MAXPARAMS; i++)
			EXPECT_EQ(pExt->m_lParams[i], -1);
	}
	// An unknown mode keeps the record without a name.
	ASSERT_TRUE(Run("CXR_VBOperator_MultiTxt", Oper(0, {3})));
	ASSERT_TRUE(Program(m_Attrib));
	// An unsupported mode is reported but is not a failure: Run returned true and the record is
	// attached without a program name.
	EXPECT_EQ(Program(m_Attrib)->m_pProgramName, nullptr);
	EXPECT_EQ(Warnings("(CXR_VBOperator_MultiTxt::OnOperate) Unsupported mode 3"), 1);
}

TEST_F(CVBOperatorTest, RMBM2DSetsTextureShadersAndTheTwoDotProductRows)
{
	m_Attrib.m_TextureID[0] = 11;
	m_Attrib.m_TextureID[1] = 12;
	ASSERT_TRUE(Run("CXR_VBOperator_NV20_RMBM2D", Oper(0, {0.25f})));
	// Each shader reads the result of unit 0, the bump map. Units 1 and 2 form the two dot
	// products, and the second one performs the lookup, so the picture comes from register tex2.
	ExpectShaderRecord(m_Attrib, {kTexture2D, kDot, kDotTexture2D, kPassThrough}, kTex2);

	EXPECT_EQ(m_Attrib.m_TextureID[2], 12) << "texture 1 copied to unit 2";
	EXPECT_EQ(m_Attrib.m_iTexCoordSet[2], 1);
	EXPECT_EQ(m_Attrib.m_TexGenMode[1] & 0xF, 1);
	EXPECT_EQ(m_Attrib.m_TexGenMode[2] & 0xF, 1);
	// Each of the two dot-product units has its own parameter matrix.
	const fp32* pU = m_Attrib.m_pTexGenParams[1][0];
	const fp32* pV = m_Attrib.m_pTexGenParams[2][0];
	ASSERT_TRUE(pU && pV);
	// Row-major 4 x 4: element (r, c) at 4r + c.
	const fp32 lU[16] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.25f, 0, 1};
	const fp32 lV[16] = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.25f, 1};
	for (int i = 0; i < 16; i++)
	{
		EXPECT_EQ(pU[i], lU[i]) << "first row matrix, element " << i;
		EXPECT_EQ(pV[i], lV[i]) << "second row matrix, element " << i;
	}
	// The bump scale defaults to 0.1.
	ASSERT_TRUE(Run("CXR_VBOperator_NV20_RMBM2D", Oper(0, {})));
	EXPECT_FLOAT_EQ(m_Attrib.m_pTexGenParams[1][0][13], 0.1f);
}

TEST_F(CVBOperatorTest, NV20GenEnvSetsCubeReflectionFromTheModelAndCamera)
{
	CTestViewContext VC;
	VC.m_Camera.Unit();
	VC.m_Camera.k[3][0] = 5;
	// The operator reads the camera through the engine's view context, so the engine needs one for
	// this test.
	m_Engine.m_pVC = &VC;
	CMat4Dfp32 M2W;
	M2W.Unit();
	M2W.k[3][1] = 7; // translation: a column of the transposed matrix
	m_Ctx.m_pModel2World = &M2W;
	// One channel is taken before the operator runs. It occupies units 0 to 3 itself and therefore
	// has to move the counter to 4, so that later layers do not overwrite them.
	m_Ctx.m_iTexChannelNext = 1;
	m_Attrib.m_TextureID[0] = 21; // bump map
	m_Attrib.m_TextureID[1] = 22; // cube map
	ASSERT_TRUE(Run("CXR_VBOperator_NV20_GenEnv", Oper(0, {0.5f})));

	ExpectShaderRecord(m_Attrib, {kTexture2D, kDot, kDot, kDotReflectCube}, kTex3);

	// The cube map moves from unit 1 to unit 3, where the reflection lookup happens, and the bump
	// map fills the units before it. The cube texture must be saved before unit 1 is overwritten.
	const int lTextures[4] = {21, 21, 21, 22};
	for (int i = 0; i < 4; i++)
	{
		EXPECT_EQ(m_Attrib.m_TextureID[i], lTextures[i]) << "unit " << i;
		EXPECT_EQ(m_Attrib.m_iTexCoordSet[i], i) << "unit " << i;
	}
	EXPECT_EQ(m_Attrib.m_TexGenMode[1], 8);
	EXPECT_EQ(m_Attrib.m_TexGenMode[2], 9);
	EXPECT_EQ(m_Attrib.m_TexGenMode[3], 9);
	EXPECT_EQ(m_Attrib.m_pTexGenParams[2][0], nullptr);
	// All three generating units are served by the one block on unit 1. Element 7 is row 1, column
	// 3 of the transposed model matrix, where the y translation ends up; element 16 + 12 is row 3,
	// column 0 of the camera matrix.
	const fp32* pBlock = m_Attrib.m_pTexGenParams[1][0];
	ASSERT_TRUE(pBlock);
	EXPECT_EQ(pBlock[7], 7.0f) << "the model's translation in the transposed matrix's fourth column";
	EXPECT_EQ(pBlock[12], 0.5f) << "bump scale";
	EXPECT_EQ(pBlock[16 + 12], 5.0f) << "the camera follows";
	EXPECT_EQ(m_Ctx.m_iTexChannelNext, 4);
	EXPECT_EQ(Warnings("\xA7" "cf80WARNING: (CXR_VBOperator_NV20_GenEnv::OnOperate) No M2W matrix."), 0);

	// Without a model-to-world matrix the identity is used, with a warning.
	m_Ctx.m_pModel2World = nullptr;
	ASSERT_TRUE(Run("CXR_VBOperator_NV20_GenEnv", Oper(0, {})));
	// The identity has no translation, so the 7 of the first run must be gone.
	EXPECT_EQ(m_Attrib.m_pTexGenParams[1][0][7], 0.0f);
	EXPECT_EQ(Warnings("\xA7" "cf80WARNING: (CXR_VBOperator_NV20_GenEnv::OnOperate) No M2W matrix."), 1);
}

TEST_F(CVBOperatorTest, FresnelCombinesTheNormalWithTheEyeIntoAlpha)
{
	ASSERT_TRUE(m_Env.m_spTC);
	// Allocated first, so that the normalising texture is not simply the first one and has to be
	// found by its name.
	m_Env.m_spTC->AllocID(0, 0, "SOMETHING");
	const int NormID = m_Env.m_spTC->AllocID(0, 1, "SPECIAL_NORMALIZE0");
	// The same object is used throughout, because OnInitSurface finds the texture and the operator
	// remembers it for GetTexture and OnOperate.
	TPtr<CXR_VBOperator> spOp = Create("CXR_VBOperator_NV20_Fresnel");
	CXW_SurfaceLayer Layer;
	const CXW_LayerOperation Op = Oper(0, {1.0f, 0.25f});
	EXPECT_EQ(spOp->GetTexture(nullptr, Layer, Op, 0), 0) << "no texture before the surface is prepared";
	TPtr<CXW_Surface> spSurf = new CXW_Surface;
	spOp->OnInitSurface(spSurf.Get(), Op);
	EXPECT_EQ(spOp->GetNumTextures(nullptr, Layer, Op), 1);
	EXPECT_EQ(spOp->GetTexture(nullptr, Layer, Op, 0), NormID);

	CMat4Dfp32 M2V;
	M2V.Unit();
	M2V.k[3][2] = 10; // the model 10 units in front of the eye: the eye at z = -10
	m_Ctx.m_pModel2View = &M2V;
	ASSERT_TRUE(spOp->OnOperate(m_Ctx, Op, &m_Src, &m_Dst));
	ASSERT_TRUE(m_Attrib.m_pExtAttrib);
	ASSERT_EQ(m_Attrib.m_pExtAttrib->m_AttribType, uint32(CRC_EXTATTRIBUTES_NV10));
	const CRC_ExtAttributes_NV10& Ext = *static_cast<const CRC_ExtAttributes_NV10*>(m_Attrib.m_pExtAttrib);
	// Stage 0 writes the dot product of the normal and the normalised eye vector to spare0. Stage
	// 1 then computes spare0 x C0 + C1 x 1 and doubles it.
	CStage Dot, Sum;
	Dot.m_lRGB[0] = {kTex0, kExpand, kRGB};
	Dot.m_lRGB[1] = {kTex1, kHalfBias, kRGB};
	Dot.m_RGBOut = {kSpare0, kDiscard, kDiscard, 0, 0, 1};
	Sum.m_lRGB[0] = RGBOf(kSpare0);
	Sum.m_lRGB[1] = RGBOf(kC0);
	Sum.m_lRGB[2] = RGBOf(kC1);
	Sum.m_lRGB[3] = kOneRGB;
	// The doubling restores the range: the constants are packed with 127 for 1.0, about half of
	// 255, so that parameters up to about 2 fit into a byte. 0.25 is stored as 32, and 2 x 32 /
	// 255 is about 0.25 again.
	Sum.m_RGBOut = {kDiscard, kDiscard, kSpare0, kScale2, 0, 0};
	CFinal Final;
	// With A, B and C at zero the colour is just D, the primary colour. Alpha is one minus the
	// blue part of spare0, so it grows as the normal turns away from the eye.
	Final.m_lIn[3] = RGBOf(kPrim);
	Final.m_lIn[6] = {kSpare0, kInv, kBlue};
	ExpectCombiners(Ext, {Dot, Sum}, Final);
	// Index 1 because the constants are used by the second stage.
	EXPECT_EQ(uint32(Ext.m_lConst0[1]), 0x7F7F7F7Fu);
	EXPECT_EQ(uint32(Ext.m_lConst1[1]), 0x20202020u); // round(31.75)

	EXPECT_EQ(m_Attrib.m_TextureID[1], NormID);
	EXPECT_EQ(m_Attrib.m_TexGenMode[1], 7);
	// The eye in model space, found by inverting the model-to-view matrix: the model is moved by
	// +10, so the eye lies at -10.
	const fp32* pEye = m_Attrib.m_pTexGenParams[1][0];
	ASSERT_TRUE(pEye);
	EXPECT_EQ(pEye[0], 0.0f);
	EXPECT_EQ(pEye[2], -10.0f);
	EXPECT_EQ(pEye[3], 0.0f);
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(m_Attrib.m_iTexCoordSet[i], i);

	// Without the model-to-view matrix nothing is drawn.
	m_Ctx.m_pModel2View = nullptr;
	// No eye position can be worked out without the matrix, so the operator returns false.
	EXPECT_FALSE(spOp->OnOperate(m_Ctx, Op, &m_Src, &m_Dst));
	EXPECT_EQ(Warnings("\xA7" "cf80WARNING: (CXR_VBOperator_NV20_Fresnel::OnOperate) No M2V matrix."), 1);
}

TEST_F(CVBOperatorTest, MultiTxtCombinerProgramsEndInTheFogCombiner)
{
	// The two stages are reused for each mode and assigned anew before it, so inputs from one
	// program do not leak into the next expected one.
	CStage S0, S1;
	std::vector<std::pair<int, std::vector<CStage>>> lModes;
	// 0: spare0 = tex0 x prim, alpha tex1.a x prim.a.
	S0 = CStage();
	S0.m_lRGB[0] = RGBOf(kTex0), S0.m_lRGB[1] = RGBOf(kPrim);
	S0.m_RGBOut = {kSpare0, kDiscard, kDiscard, 0, 0, 0};
	S0.m_lA[0] = AOf(kTex1), S0.m_lA[1] = AOf(kPrim);
	S0.m_AOut = {kSpare0, kDiscard, kDiscard, 0, 0, 0};
	lModes.push_back({0, {S0}});
	// 1: both textures lit, then blended by texture 0's alpha.
	S0 = CStage(), S1 = CStage();
	S0.m_lRGB[0] = RGBOf(kTex0), S0.m_lRGB[1] = RGBOf(kPrim), S0.m_lRGB[2] = RGBOf(kTex1), S0.m_lRGB[3] = RGBOf(kPrim);
	S0.m_RGBOut = {kSpare0, kSpare1, kDiscard, 0, 0, 0};
	S0.m_lA[0] = AOf(kTex0), S0.m_lA[1] = kOneA, S0.m_lA[2] = AOf(kTex1), S0.m_lA[3] = kOneA;
	S0.m_AOut = {kSpare0, kSpare1, kDiscard, 0, 0, 0};
	S1.m_lRGB[0] = RGBOf(kSpare1), S1.m_lRGB[1] = {kSpare0, kInv, kAlpha}, S1.m_lRGB[2] = RGBOf(kSpare0),
	S1.m_lRGB[3] = {kSpare0, kId, kAlpha};
	// spare1 x (1 - spare0.a) + spare0 x spare0.a: a texture 0 alpha of 1 shows only texture 0,
	// and 0 shows only texture 1.
	S1.m_RGBOut = {kDiscard, kDiscard, kSpare0, 0, 0, 0};
	S1.m_lA[0] = AOf(kPrim), S1.m_lA[1] = AOf(kSpare1);
	S1.m_AOut = {kSpare0, kDiscard, kDiscard, 0, 0, 0};
	lModes.push_back({1, {S0, S1}});
	// 7: 2 x tex1 x (tex0 x prim).
	S0 = CStage(), S1 = CStage();
	S0.m_lRGB[0] = RGBOf(kTex0), S0.m_lRGB[1] = RGBOf(kPrim);
	S0.m_RGBOut = {kSpare0, kDiscard, kDiscard, 0, 0, 0};
	S0.m_lA[0] = AOf(kTex0), S0.m_lA[1] = AOf(kPrim), S0.m_lA[2] = AOf(kTex1), S0.m_lA[3] = AOf(kPrim);
	S0.m_AOut = {kSpare0, kSpare1, kDiscard, 0, 0, 0};
	S1.m_lRGB[0] = RGBOf(kTex1), S1.m_lRGB[1] = RGBOf(kSpare0);
	// The doubling lets mid-grey leave the other texture unchanged: 2 x 0.5 x c = c. Alpha is not
	// doubled; it passes through with a factor of one.
	S1.m_RGBOut = {kSpare0, kDiscard, kDiscard, kScale2, 0, 0};
	S1.m_lA[0] = AOf(kSpare1), S1.m_lA[1] = kOneA;
	S1.m_AOut = {kSpare0, kDiscard, kDiscard, 0, 0, 0};
	lModes.push_back({7, {S0, S1}});
	// 8: (tex1 x prim) x tex0 + tex1 x prim.
	S0 = CStage(), S1 = CStage();
	S0.m_lRGB[0] = RGBOf(kTex0), S0.m_lRGB[1] = kOneRGB, S0.m_lRGB[2] = RGBOf(kTex1), S0.m_lRGB[3] = RGBOf(kPrim);
	S0.m_RGBOut = {kSpare0, kSpare1, kDiscard, 0, 0, 0};
	S0.m_lA[0] = AOf(kTex0), S0.m_lA[1] = kOneA, S0.m_lA[2] = AOf(kTex1), S0.m_lA[3] = AOf(kPrim);
	S0.m_AOut = {kSpare0, kSpare1, kDiscard, 0, 0, 0};
	S1.m_lRGB[0] = RGBOf(kSpare1), S1.m_lRGB[1] = RGBOf(kSpare0), S1.m_lRGB[2] = RGBOf(kSpare1), S1.m_lRGB[3] = kOneRGB;
	// The sum output adds spare1 x spare0 and spare1 x 1, so texture 0 brightens the lit texture 1
	// and black leaves it as it is.
	S1.m_RGBOut = {kDiscard, kDiscard, kSpare0, 0, 0, 0};
	S1.m_lA[0] = AOf(kSpare1), S1.m_lA[1] = kOneA;
	S1.m_AOut = {kSpare0, kDiscard, kDiscard, 0, 0, 0};
	lModes.push_back({8, {S0, S1}});
	// 3 has no program: only the final combiner.
	lModes.push_back({3, {}});

	CFinal Fog;
	// A is the fog factor, B the shaded colour and C the fog colour, so A x B + (1 - A) x C blends
	// towards the fog. Alpha comes from spare0 and is not fogged.
	Fog.m_lIn[0] = AOf(kFog), Fog.m_lIn[1] = RGBOf(kSpare0), Fog.m_lIn[2] = RGBOf(kFog), Fog.m_lIn[6] = AOf(kSpare0);
	Caps(0x20000 | 0x200000);
	for (const auto& Mode : lModes)
	{
		SCOPED_TRACE("mode " + std::to_string(Mode.first));
		m_Attrib.m_pExtAttrib = nullptr;
		ASSERT_TRUE(Run("CXR_VBOperator_MultiTxt", Oper(0, {fp32(Mode.first)})));
		ASSERT_TRUE(m_Attrib.m_pExtAttrib);
		ASSERT_EQ(m_Attrib.m_pExtAttrib->m_AttribType, uint32(CRC_EXTATTRIBUTES_NV10));
		const CRC_ExtAttributes_NV10& Ext = *static_cast<const CRC_ExtAttributes_NV10*>(m_Attrib.m_pExtAttrib);
		// For mode 3 the expected list is empty, so the record must report no stages in use while
		// the final combiner is still set up.
		ExpectCombiners(Ext, Mode.second, Fog);
		for (int i = 0; i < 8; i++)
			EXPECT_EQ(uint32(Ext.m_lConst0[i]), 0xFFFFFFFFu);
	}
	EXPECT_EQ(Warnings("(CXR_VBOperator_MultiTxt::OnOperate) Unsupported mode 3"), 1);
	EXPECT_EQ(m_Attrib.m_TexEnvMode[0], 0) << "the combiner form leaves the texture environment";
}

TEST_F(CVBOperatorTest, MultiTxtFallsBackToTextureEnvironmentModes)
{
	// The combiner bits are absent here, leaving only 0x200000, so the operator has to use the
	// simpler form.
	Caps(0x200000);
	// Operator mode first, then the texture environment mode expected for it.
	const int lModes[4][2] = {{0, 6}, {1, 7}, {7, 9}, {8, 8}};
	for (const auto& m : lModes)
	{
		// Reset so that the mode found below was set by this run.
		m_Attrib.m_TexEnvMode[0] = 0;
		ASSERT_TRUE(Run("CXR_VBOperator_MultiTxt", Oper(0, {fp32(m[0])})));
		EXPECT_EQ(m_Attrib.m_TexEnvMode[0], m[1]) << "mode " << m[0];
		EXPECT_EQ(m_Attrib.m_pExtAttrib, nullptr);
	}
	Caps(0);
	// With neither form available the layers cannot be combined in one pass, and the operator
	// reports that by returning false.
	EXPECT_FALSE(Run("CXR_VBOperator_MultiTxt", Oper(0, {})));
}

TEST_F(CVBOperatorTest, CombinerOperatorsNeedAttributesAndActOnTheFirstRecord)
{
	CMat4Dfp32 M2V;
	M2V.Unit();
	m_Ctx.m_pModel2View = &M2V;
	Caps(0x20000);
	for (const char* pClass : {"CXR_VBOperator_NV20_RMBM2D", "CXR_VBOperator_NV20_GenEnv", "CXR_VBOperator_NV20_Fresnel",
			 "CXR_VBOperator_MultiTxt"})
	{
		SCOPED_TRACE(pClass);
		m_Dst.m_pAttrib = nullptr;
		// These operators store their whole result in the attributes, so a first record without
		// them is a failure and not just a warning.
		EXPECT_FALSE(Run(pClass, Oper(0, {})));
		EXPECT_EQ(Warnings(std::string("\xA7" "cf80WARNING: (") + pClass + "::OnOperate) No attributes."), 1);
		m_Dst.m_pAttrib = &m_Attrib;
		m_Attrib.m_pExtAttrib = nullptr;
		// For a record after the first the operator returns true and attaches nothing. The index
		// goes back to 0 at the end, so that the next class starts on the first record.
		m_Ctx.m_iVB = 1;
		EXPECT_TRUE(Run(pClass, Oper(0, {})));
		EXPECT_EQ(m_Attrib.m_pExtAttrib, nullptr) << "later record pairs share the first one's state";
		m_Ctx.m_iVB = 0;
	}
}

TEST_F(CVBOperatorTest, BumpOperatorsGiveThePassTheSourceTangentsAsSetOne)
{
	// The contents are irrelevant; the test follows only which array the pass ends up pointing at.
	fp32 lTangents[12] = {};
	fp32 lOwn[8] = {};
	for (const char* pClass : {"CXR_VBOperator_NV20_GenEnv", "CXR_VBOperator_NV20_Fresnel"})
	{
		SCOPED_TRACE(pClass);
		// The source keeps its tangents in set 2 with three floats per vertex, and the operator
		// hands the same array, uncopied, to set 1 of the pass.
		m_Src.m_pTV[2] = lTangents;
		m_Src.m_nTVComp[2] = 3;
		m_Dst.m_pTV[1] = nullptr;
		m_Dst.m_nTVComp[1] = 0;
		// A later record is chosen on purpose: the combiner state is shared from the first record,
		// but vertex arrays belong to each record and must be passed on every time. It also lets
		// Fresnel succeed although no model-to-view matrix is set.
		m_Ctx.m_iVB = 1;
		ASSERT_TRUE(Run(pClass, Oper(0, {})));
		EXPECT_EQ(m_Dst.m_pTV[1], lTangents) << "every record pair";
		EXPECT_EQ(m_Dst.m_nTVComp[1], 3);
		// A pass with its own set 1, or drawing stored geometry, keeps what it has.
		m_Dst.m_pTV[1] = lOwn;
		m_Dst.m_nTVComp[1] = 2;
		ASSERT_TRUE(Run(pClass, Oper(0, {})));
		EXPECT_EQ(m_Dst.m_pTV[1], lOwn);
		m_Dst.m_pTV[1] = nullptr;
		// A nonzero ID marks stored geometry, whose arrays are not taken from this record, so the
		// tangents are not attached even though set 1 is empty.
		m_Dst.m_VBID = 5;
		ASSERT_TRUE(Run(pClass, Oper(0, {})));
		EXPECT_EQ(m_Dst.m_pTV[1], nullptr);
		m_Dst.m_VBID = 0;
		// Both need the engine.
		CXR_VBOperatorContext NoEngine = m_Ctx;
		NoEngine.m_pEngine = nullptr;
		TPtr<CXR_VBOperator> spOp = Create(pClass);
		EXPECT_FALSE(spOp->OnOperate(NoEngine, Oper(0, {}), &m_Src, &m_Dst));
	}
}
