// The debug-shape models: the line drawn into the render context, the physics
// primitives of the object showing the model, and the shock wave's radius graph.
#include "EffectModelTestSupport.h"
#include "LogCapture.h"
#include "ModelHistory.h"
#include "Raster/MWireContainer.h"
#include "WModel_Primitives.h"
#include "WModel_ShockWave.h"
#include "WObjCore.h"

using namespace NEffectModelTest;

namespace
{
// Exercises three debug-shape models, each observed at a different place. The line model is judged
// by the wire calls and matrix state recorded in m_RC. The physics primitives are judged by the
// colour and extent of the vertex buffers the frame receives, found with VertexBox. The shock wave
// is judged by its own fields and by a wire container that the test registers halfway through.
// SetUp adds the two shock wave surfaces first, because the models look up their surface IDs in
// that context.
const char* const g_lDebugShapeSurfaces[] = {"ShockWave4", "Ripple"};

class DebugShapeModels : public CEffectFrame
{
protected:
	void SetUp() override
	{
		CEffectFrame::SetUp();
		// The count is given by hand and must match the length of g_lDebugShapeSurfaces.
		NFuzzEffectModels::AddPlainSurfaces(m_SC.m_spSC, g_lDebugShapeSurfaces, 2);
	}
	// Starts both corners at vertex 0 and widens them axis by axis, so the buffer must hold at
	// least one vertex.
	static void VertexBox(const CXR_VertexBuffer* _pVB, CVec3Dfp32& _Min, CVec3Dfp32& _Max)
	{
		_Min = _Max = _pVB->m_pV[0];
		for (int v = 1; v < _pVB->m_nV; v++)
			for (int k = 0; k < 3; k++)
			{
				_Min.k[k] = std::min(_Min.k[k], _pVB->m_pV[v].k[k]);
				_Max.k[k] = std::max(_Max.k[k], _pVB->m_pV[v].k[k]);
			}
	}
	// Compares by distance because the corners have been through a rotation and square roots,
	// where exact equality is too strict.
	static bool Near(const CVec3Dfp32& _a, const CVec3Dfp32& _b) { return (_a - _b).Length() < 1e-3f; }
};
} // namespace

TEST_F(DebugShapeModels, LineAlongXInTheRenderContext)
{
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CXR_Model_Line");
	CXR_Model_Line* p = dynamic_cast<CXR_Model_Line*>(spObj.Get());
	ASSERT_NE(p, nullptr);
	CXR_AnimStateRec A(50.0f);
	// The first data slot carries the line's colour. The slot is signed, hence the cast, and the
	// same bits are expected back in the wire call.
	A.m_Data[0] = int32(0xFF00FF80u);
	CBox3Dfp32 Box;
	p->GetBound_Box(Box, &A);
	EXPECT_EQ(Box.m_Min, CVec3Dfp32(-100, -100, -100));
	EXPECT_EQ(Box.m_Max, CVec3Dfp32(100, 100, 100));
	EXPECT_EQ(p->GetBound_Sphere(&A), 100.0f);
	// Without an anim state there is no time to size the line by, so the bound falls back to 64.
	EXPECT_EQ(p->GetBound_Sphere(nullptr), 64.0f);
	p->GetBound_Box(Box, nullptr);
	EXPECT_EQ(Box.m_Max, CVec3Dfp32(64, 64, 64));

	CMat4Dfp32 Before;
	m_RC.Matrix_Get(Before);
	// Drops the calls recorded so far, so the count of one below covers this render alone.
	m_RC.ClearCalls();
	Render(p, A, Translation(1, 2, 3), m_Unit);
	const std::vector<NTestSupport::CRCCall> lWires = m_RC.Calls("Render_Wire");
	ASSERT_EQ(lWires.size(), 1u);
	// The end points stay in model space, running from 0 to the time of 50 along x. The placement
	// (1, 2, 3) does not show in them because it travels in the matrix.
	EXPECT_EQ(lWires[0].m_lV[0], CVec3Dfp32(0, 0, 0));
	EXPECT_EQ(lWires[0].m_lV[1], CVec3Dfp32(50, 0, 0));
	EXPECT_EQ(lWires[0].m_Color, 0xFF00FF80u);
	// The matrix pushed for the line is popped again.
	CMat4Dfp32 After;
	m_RC.Matrix_Get(After);
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 4; c++)
			EXPECT_EQ(After.k[r][c], Before.k[r][c]);
}

TEST_F(DebugShapeModels, PhysicsPrimBoxesByFlagWord)
{
	CXR_Model_PhysicsPrim* p = Create<CXR_Model_PhysicsPrim>("CTM:PhysicsPrim:not read");
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(p->m_BoundRadius, 64.0f);
	TPtr<CWObject_CoreData> spObj = new CWObject_CoreData;
	spObj->m_PhysState.m_nPrim = 1;
	// The first vector holds half extents and the second the offset: z runs from 16 - 16 = 0 to 16
	// + 16 = 32 when the offset is applied.
	spObj->m_PhysState.m_Prim[0].Create(OBJECT_PRIMTYPE_BOX, 0, CVec3Dfp32(8, 8, 16), CVec3Dfp32(0, 0, 16));
	spObj->m_PhysAbsBoundBox.m_Min = CVec3Dfp32(90, -10, -20);
	spObj->m_PhysAbsBoundBox.m_Max = CVec3Dfp32(110, 10, 40);
	CMat4Dfp32 W;
	W.Unit();
	// Angles count in turns, so 0.125 is 45 degrees. A square of half side 8 then reaches 8 x
	// sqrt(2), about 11.31, along each axis, which is e below.
	W.M_x_RotZ(0.125f);
	W.SetRow(3, CVec3Dfp32(100, 0, 0));

	// (flag word, expected box of the primitive's corners)
	const fp32 e = 8.0f * std::sqrt(2.0f);
	// Bit 0x100 applies the primitive's offset and bit 0x1 the object's rotation. With 0 the box
	// stays centred on the object, so z runs from -16 to 16 and x from 92 to 108.
	const struct
	{
		int16 m_Flags;
		CVec3Dfp32 m_Min, m_Max;
	} lCases[] = {{0x100, CVec3Dfp32(92, -8, 0), CVec3Dfp32(108, 8, 32)},
		{0x101, CVec3Dfp32(100 - e, -e, 0), CVec3Dfp32(100 + e, e, 32)},
		{0, CVec3Dfp32(92, -8, -16), CVec3Dfp32(108, 8, 16)}};
	for (const auto& C : lCases)
	{
		CXR_AnimStateRec A(0.0f, C.m_Flags, 0);
		A.m_pContext = static_cast<CReferenceCount*>(spObj.Get());
		Render(p, A, W, m_Unit);
		ASSERT_EQ(NumVB(), 3) << C.m_Flags;
		EXPECT_EQ(uint32(VB(0)->m_Color), 0xFF208020u);
		EXPECT_EQ(uint32(VB(1)->m_Color), 0xFF002080u);
		EXPECT_EQ(uint32(VB(2)->m_Color), 0xFFFFC020u);
		CVec3Dfp32 Min, Max;
		// Buffer 0 is the absolute bound box. It is already in world space, so neither W nor the
		// flag word may change it from case to case.
		VertexBox(VB(0), Min, Max);
		EXPECT_TRUE(Near(Min, CVec3Dfp32(90, -10, -20)) && Near(Max, CVec3Dfp32(110, 10, 40)));
		VertexBox(VB(2), Min, Max);
		EXPECT_TRUE(Near(Min, C.m_Min)) << C.m_Flags << " " << Min.GetString().Str();
		EXPECT_TRUE(Near(Max, C.m_Max)) << C.m_Flags << " " << Max.GetString().Str();
	}
	// A sphere and a point primitive; an unknown type draws only the two boxes.
	spObj->m_PhysState.m_Prim[0].Create(OBJECT_PRIMTYPE_SPHERE, 0, CVec3Dfp32(12, 0, 0), CVec3Dfp32(0, 0, 0));
	CXR_AnimStateRec S(0.0f, 0x100, 0);
	S.m_pContext = static_cast<CReferenceCount*>(spObj.Get());
	Render(p, S, W, m_Unit);
	ASSERT_EQ(NumVB(), 3);
	// Measures one vertex only: it must lie 12, the first dimension, from the object's position.
	// The tolerance allows for rounding on the tessellated surface.
	EXPECT_NEAR((VB(2)->m_pV[0] - CVec3Dfp32(100, 0, 0)).Length(), 12.0f, 0.05f);
	// Changes the type in place. S still points at the same object, so the next render sees the
	// new type.
	spObj->m_PhysState.m_Prim[0].m_PrimType = 9;
	Render(p, S, W, m_Unit);
	EXPECT_EQ(NumVB(), 2);

	// A context that is not a world object, or none: nothing.
	TPtr<CModelHistory> spOther = new CModelHistory;
	CXR_AnimStateRec O(0.0f, 0x100, 0);
	// The history is also a reference-counted object, so the pointer itself is valid and only its
	// type rules it out.
	O.m_pContext = static_cast<CReferenceCount*>(spOther.Get());
	Render(p, O, W, m_Unit);
	EXPECT_EQ(NumVB(), 0);
	CXR_AnimStateRec N(0.0f, 0x100, 0);
	Render(p, N, W, m_Unit);
	EXPECT_EQ(NumVB(), 0);
}

TEST_F(DebugShapeModels, ShockWaveTimingAndGraph)
{
	// The first renders below expect no container under this name, so one registered elsewhere
	// must be out of the way until the test registers its own.
	NTestSupport::CPutAside Aside("GAMECONTEXT.CLIENT.WIRECONTAINER");
	CXR_Model_ShockWave* p = Create<CXR_Model_ShockWave>("CTM:ShockWave");
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(p->m_iSurface, m_SC.m_spSC->GetSurfaceID("ShockWave4"));
	CXR_Model_ShockWave* q = Create<CXR_Model_ShockWave>("CTM:ShockWave:Ripple");
	ASSERT_NE(q, nullptr);
	EXPECT_EQ(q->m_iSurface, m_SC.m_spSC->GetSurfaceID("Ripple"));
	for (fp32 v : p->m_lNoise)
	{
		EXPECT_GE(v, 0.0f);
		EXPECT_LE(v, 1.0f);
	}

	// Duration 0 counts as 100: at time 150 nothing happens.
	CXR_AnimStateRec Late(150.0f, 9, 0);
	Render(p, Late);
	EXPECT_EQ(p->m_Duration, 100.0f);
	// Duration and seed are stored even when the wave is already over, while the radius and the
	// tracks stay as created.
	EXPECT_EQ(p->m_lSeed[0], 9);
	EXPECT_EQ(p->m_Radius, 0.0f);
	EXPECT_EQ(p->m_lTracks[0].m_nKeys, 0);
	// At 50 the fraction is 0.5; without a container only the fields change.
	CXR_AnimStateRec Mid(50.0f, 9, 0);
	Render(p, Mid);
	EXPECT_FLOAT_EQ(p->m_TimeFraction, 0.5f);
	// The wave is halfway, 50 / 100, and the bound radius has to follow the radius so the growing
	// wave is not culled.
	EXPECT_EQ(p->m_Radius, 300.0f);
	EXPECT_EQ(p->m_BoundRadius, 300.0f);
	EXPECT_EQ(p->m_Scale, 1.0f);
	EXPECT_EQ(p->m_lTracks[0].m_nKeys, 6);
	EXPECT_EQ(p->m_lTracks[0].m_Mode, int32(MODELCURVE_TCB));
	EXPECT_EQ(p->m_lTracks[1].m_nKeys, 0);
	EXPECT_EQ(p->m_pWireContainer, nullptr);
	EXPECT_EQ(NumVB(), 0);

	// With a container the six-key curve goes into it, and still nothing into the frame.
	TPtr<CWireContainer> spWire = new CWireContainer;
	spWire->Create(4096);
	// The model found no container in the previous render and must find this one now, so the
	// lookup cannot be a one-time step at creation.
	MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(spWire.Get()), "GAMECONTEXT.CLIENT.WIRECONTAINER");
	Render(p, Mid);
	EXPECT_EQ(p->m_pWireContainer, spWire.Get());
	EXPECT_EQ(NumVB(), 0);
	bool bKeyMarker = false; // the key (0.5, 1.0) at (100, 0, 200)
	// Each slot is a line with two vertices, hence twice the slot count. Any vertex within 10
	// units of the key is taken as part of its marker.
	for (int v = 0; v < 2 * spWire->GetNumSlots(); v++)
		bKeyMarker |= (spWire->GetVertex(v) - CVec3Dfp32(100, 0, 200)).Length() < 10.0f;
	EXPECT_TRUE(bKeyMarker);
	EXPECT_GE(spWire->GetLastSlot(), 1000);
}
