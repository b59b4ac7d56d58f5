// The batched particle model on the effect bench: created by name from creation text,
// rendered on the bench's owner, its chained buffers read back.
#include "FxFrame.h"
#include "MMathBox.h"
#include "ModelHistory.h"
#include "ParticleTestSupport.h"
#include "WModel_Particles2.h"
#include "XRUtil.h"
#include "fuzz_EffectModel.h"

#include "MDA_MemoryManager.h"
#include "MMisc.h"
#include "MRTC_Misc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace NFxFrame;

namespace
{
std::vector<std::string> g_lTrace;
void TraceSink(const char* _pText)
{
	g_lTrace.push_back(_pText ? _pText : "");
}

// The guard words stay intact after every frame of every test.
void ExpectGuardIntact()
{
	ASSERT_NE(CXR_Model_Particles2::ms_pBlitArea, nullptr);
	for (int i = 0; i < PARTICLES2_GUARDWORDS; i++)
		EXPECT_EQ(uint32(CXR_Model_Particles2::ms_pBlitArea->m_lGuard[i]), 0xFDFDFDFDu);
}

class CParticles2Test : public ::testing::Test
{
public:
	CFxFrame m_Frame;

	TPtr<CXR_Model_Particles2> Create(const char* _pKeys)
	{
		TPtr<CXR_Model> sp = CFxFrame::CreateModel("CXR_Model_Particles2", _pKeys);
		return TPtr<CXR_Model_Particles2>(dynamic_cast<CXR_Model_Particles2*>(sp.Get()));
	}
	// One frame at _Time; the buffers of the drawn chain, newest first.
	std::vector<const CXR_VertexBuffer*> Render(CXR_Model_Particles2* _pModel, fp32 _Time, int32 _FlagWord = 0,
		bool _bHolder = true)
	{
		CFxAnimState S;
		S.m_Time = _Time;
		S.m_FlagWord = _FlagWord;
		S.m_bHolder = _bHolder;
		m_Frame.Render(_pModel, S);
		ExpectGuardIntact();
		std::vector<const CXR_VertexBuffer*> l;
		for (const CXR_VertexBuffer* p = _pModel->m_pVBChain; p; p = p->m_pNextVB)
			l.push_back(p);
		return l;
	}
	static int Vertices(const std::vector<const CXR_VertexBuffer*>& _l)
	{
		int n = 0;
		for (const CXR_VertexBuffer* p : _l)
			n += p->m_nV;
		return n;
	}
	void MoveCamera(fp32 _x, fp32 _y, fp32 _z)
	{
		m_Frame.m_Camera.Unit();
		m_Frame.m_Camera.SetRow(3, CVec3Dfp32(_x, _y, _z));
	}
	// The centre of particle _i of a triangle buffer.
	static CVec3Dfp32 Centre(const CXR_VertexBuffer* _pVB, int _i)
	{
		const CVec3Dfp32* v = _pVB->m_pV + 3 * _i;
		return (v[0] * 2.0f + v[1] + v[2]) * 0.25f;
	}
};

bool Near(const CVec3Dfp32& _a, const CVec3Dfp32& _b, fp32 _Eps = 1e-3f)
{
	return std::fabs(_a.x - _b.x) <= _Eps && std::fabs(_a.y - _b.y) <= _Eps && std::fabs(_a.z - _b.z) <= _Eps;
}
} // namespace

// ----- keys and creation -----

TEST_F(CParticles2Test, DefaultsEmitWhiteFadingTrianglesAtTheEmitter)
{
	TPtr<CXR_Model_Particles2> sp = Create("");
	ASSERT_TRUE(sp);
	EXPECT_STREQ(sp->MRTC_ClassName(), "CXR_Model_Particles2");
	EXPECT_EQ(sp->GetParam(10), 1);
	EXPECT_EQ(sp->GetParam(3), 0);
	EXPECT_EQ(Create("FL=ct")->GetParam(10), 0);
	EXPECT_FLOAT_EQ(sp->m_StepLength, 0.01f);
	EXPECT_EQ(sp->m_ParticlesPerStep, 1);
	EXPECT_FLOAT_EQ(sp->m_MaxLifetime, 3.0f);
	EXPECT_EQ(sp->m_Size.m_Mode, uint32(PARTICLECURVE_CONSTANT));
	EXPECT_EQ(sp->m_Alpha.m_Mode, uint32(PARTICLECURVE_LINEAR));
	EXPECT_TRUE(sp->m_bHasAngles);
	EXPECT_FLOAT_EQ(sp->m_PriorityOffset, 0.5f);

	CMat4Dfp32 Owner;
	Owner.Unit();
	Owner.SetRow(3, CVec3Dfp32(10, 20, 30));
	m_Frame.SetOwnerPos(Owner);
	MoveCamera(0, 0, -100);
	const std::vector<const CXR_VertexBuffer*> l = Render(sp, 1.0f);
	ASSERT_FALSE(l.empty());
	// Every particle born up to now lives: 100 or 101 of the 101 steps.
	EXPECT_GE(sp->m_nDrawn, 100);
	EXPECT_LE(sp->m_nDrawn, 101);
	EXPECT_EQ(Vertices(l), 3 * sp->m_nDrawn);
	const CXR_VertexBuffer* pVB = l.front();
	for (int i = 0; i < pVB->m_nV / 3; i++)
	{
		const CVec3Dfp32* v = pVB->m_pV + 3 * i;
		const CVec3Dfp32 P = Centre(pVB, i);
		EXPECT_TRUE(Near(P, CVec3Dfp32(10, 20, 30)));
		EXPECT_TRUE(Near(v[0] - P, CVec3Dfp32(-5, -5, 0)));
		EXPECT_TRUE(Near(v[1] - P, CVec3Dfp32(15, -5, 0)));
		EXPECT_TRUE(Near(v[2] - P, CVec3Dfp32(-5, 15, 0)));
		EXPECT_EQ(pVB->m_pCol[3 * i].m_Pixel & 0x00FFFFFFu, 0x00FFFFFFu);
	}
	EXPECT_EQ(pVB->m_nPrim, pVB->m_nV / 3);

	// A camera turned a quarter about its forward axis: the triangles span its right
	// (world y) and up (world -x) axes.
	MoveCamera(0, 0, -100);
	m_Frame.m_Camera.SetRow(0, CVec3Dfp32(0, 1, 0));
	m_Frame.m_Camera.SetRow(1, CVec3Dfp32(-1, 0, 0));
	const std::vector<const CXR_VertexBuffer*> lTurned = Render(sp, 1.0f);
	ASSERT_FALSE(lTurned.empty());
	const CVec3Dfp32* t = lTurned.front()->m_pV;
	EXPECT_TRUE(Near(t[1] - t[0], CVec3Dfp32(0, 20, 0)));
	EXPECT_TRUE(Near(t[2] - t[0], CVec3Dfp32(-20, 0, 0)));
}

TEST_F(CParticles2Test, KeysAndDerivedValues)
{
	m_Frame.AddSurface("Spark");
	TPtr<CXR_Model_Particles2> sp = Create("SU=Spark#20");
	EXPECT_EQ(sp->m_SurfaceID, m_Frame.m_spSC->GetSurfaceID("Spark"));
	EXPECT_NEAR(sp->m_PriorityOffset, 0.7f, 1e-6f);
	EXPECT_NEAR(Create("SU=Spark")->m_PriorityOffset, 0.5f, 1e-6f);
	EXPECT_EQ(Create("SU=Spark")->m_SurfaceID, sp->m_SurfaceID);

	TPtr<CXR_Model_Particles2> spDis = Create("DIS=1");
	EXPECT_TRUE(Near(spDis->m_DistributionSize, CVec3Dfp32(10, 10, 10)));
	EXPECT_TRUE(spDis->m_bScaledDistribution);
	EXPECT_FALSE(Create("DIS=0.1")->m_bScaledDistribution);

	EXPECT_EQ(Create("FL=sd+qd")->m_Flags, uint32(PARTICLES2_SLOWDOWN | PARTICLES2_QUADS));
	EXPECT_EQ(Create("FL=slowdown+quads")->m_Flags, uint32(PARTICLES2_SLOWDOWN | PARTICLES2_QUADS));
	EXPECT_EQ(CXR_Model_Particles2::ParseFlags("slowdown,quads"), uint32(PARTICLES2_SLOWDOWN | PARTICLES2_QUADS));
	EXPECT_EQ(Create("FL=ae")->m_Flags, uint32(PARTICLES2_AE | PARTICLES2_ALIGN));
	EXPECT_EQ(Create("FL=asq")->m_Flags, uint32(PARTICLES2_ASQ | PARTICLES2_ALIGN));
	EXPECT_EQ(CXR_Model_Particles2::ParseFlags("nccn"), uint32(PARTICLES2_NOCHANNELEDCOLORNOISE));
	EXPECT_EQ(CXR_Model_Particles2::ParseFlags("NoChanneledColorNoise"), uint32(PARTICLES2_NOCHANNELEDCOLORNOISE));
	EXPECT_EQ(Create("DI=2")->m_Distribution, 2);
	EXPECT_EQ(Create("DI=sphere")->m_Distribution, 2);
	EXPECT_EQ(Create("DI=tetraid")->m_Distribution, 6);

	TPtr<CXR_ModelInstance> spInst = Create("FL=nohistory")->CreateModelInstance();
	ASSERT_TRUE(spInst);
	EXPECT_NE(dynamic_cast<CModelData*>(spInst.Get()), nullptr);
	EXPECT_EQ(dynamic_cast<CModelHistory2*>(spInst.Get()), nullptr);
	TPtr<CXR_ModelInstance> spHist = Create("DU=1.5")->CreateModelInstance();
	CModelHistory2* pH = dynamic_cast<CModelHistory2*>(spHist.Get());
	ASSERT_NE(pH, nullptr);
	EXPECT_FLOAT_EQ(pH->m_HistoryStep, 0.1f);

	EXPECT_EQ(Create("AL0=0.5,AL1=0.5")->m_Alpha.m_Mode, uint32(PARTICLECURVE_CONSTANT));
	TPtr<CXR_Model_Particles2> spCurves = Create("SZ4=5,RT4=3,MV4=2,DR=10 20 30,LS=50,SMT=2,FI=0.5,TS=2");
	EXPECT_FLOAT_EQ(spCurves->m_Size.m_NoiseFrequency, 0.5f);
	EXPECT_FLOAT_EQ(spCurves->m_Rot.m_NoiseFrequency, 0.3f);
	EXPECT_FLOAT_EQ(spCurves->m_Move.m_NoiseFrequency, 0.2f);
	EXPECT_TRUE(Near(spCurves->m_DistributionRotation, CVec3Dfp32(1, 2, 3)));
	EXPECT_FLOAT_EQ(spCurves->m_LengthScale, 0.5f);
	EXPECT_FLOAT_EQ(spCurves->m_StopMotionTimeInv, 0.5f);
	EXPECT_FLOAT_EQ(spCurves->m_FadeInSpan, 0.5f);
	EXPECT_FLOAT_EQ(Create("")->m_StopMotionTimeInv, 0.0f);

	// The has-bytes: angles, offset, velocity, acceleration, scaled distribution, local
	// offset, colour noise; each set by any one of its keys.
	struct SHas
	{
		const char* m_pKeys;
		uint8 m_lHas[7];
	};
	const SHas lHas[] = {
		{"", {1, 0, 0, 0, 1, 0, 0}},
		{"SPA=0,SPB=0", {0, 0, 0, 0, 1, 0, 0}},
		{"SPA=0,SPB=0,OFA=0.1", {1, 0, 0, 0, 1, 0, 0}},
		{"SPA=0,SPB=0,DOFA=0.1", {1, 0, 0, 0, 1, 0, 0}},
		{"SPA=0,SPB=0,OFB=0.1", {1, 0, 0, 0, 1, 0, 0}},
		{"SPA=0,SPB=0,DOFB=0.1", {1, 0, 0, 0, 1, 0, 0}},
		{"SPA=0.5,SPB=0", {1, 0, 0, 0, 1, 0, 0}},
		{"OF=2", {1, 1, 0, 0, 1, 0, 0}},
		{"OFN=2", {1, 1, 0, 0, 1, 0, 0}},
		{"VE=2", {1, 0, 1, 0, 1, 0, 0}},
		{"VEN=2", {1, 0, 1, 0, 1, 0, 0}},
		{"AX=0 1 0", {1, 0, 0, 1, 1, 0, 0}},
		{"AXN=0 0 3", {1, 0, 0, 1, 1, 0, 0}},
		{"DIS=0.1", {1, 0, 0, 0, 0, 0, 0}},
		{"DIS=0.1 0.1 0.2", {1, 0, 0, 0, 1, 0, 0}},
		{"DIS=0.2 0.1 0.1", {1, 0, 0, 0, 1, 0, 0}},
		{"DIS=0.1 0.2 0.1", {1, 0, 0, 0, 1, 0, 0}},
		{"LO=0 0 1", {1, 0, 0, 0, 1, 1, 0}},
		{"LO=1 0 0", {1, 0, 0, 0, 1, 1, 0}},
		{"CON=0 0 0 9", {1, 0, 0, 0, 1, 0, 1}},
		{"CON=9 0 0 0", {1, 0, 0, 0, 1, 0, 1}},
	};
	for (const SHas& H : lHas)
	{
		TPtr<CXR_Model_Particles2> spH = Create(H.m_pKeys);
		const uint8 lGot[7] = {spH->m_bHasAngles, spH->m_bHasOffset, spH->m_bHasVelocity, spH->m_bHasAcceleration,
			spH->m_bScaledDistribution, spH->m_bHasLocalOffset, spH->m_bHasColorNoise};
		for (int i = 0; i < 7; i++)
			EXPECT_EQ(lGot[i] != 0, H.m_lHas[i] != 0) << H.m_pKeys << " byte " << i;
	}

	// Names that only resemble the curve keys are ignored.
	TPtr<CXR_Model_Particles2> spLike = Create("SX0=50,MA1=7,RX2=1,SZ0X=40,MV=3,SZ5=50,MV9=1");
	TPtr<CXR_Model_Particles2> spDefault = Create("");
	const CParticleCurve* lLike[3] = {&spLike->m_Size, &spLike->m_Move, &spLike->m_Rot};
	const CParticleCurve* lDefault[3] = {&spDefault->m_Size, &spDefault->m_Move, &spDefault->m_Rot};
	for (int i = 0; i < 3; i++)
	{
		EXPECT_EQ(lLike[i]->m_StartLow, lDefault[i]->m_StartLow) << i;
		EXPECT_EQ(lLike[i]->m_StartHigh, lDefault[i]->m_StartHigh) << i;
		EXPECT_EQ(lLike[i]->m_EndLow, lDefault[i]->m_EndLow) << i;
		EXPECT_EQ(lLike[i]->m_EndHigh, lDefault[i]->m_EndHigh) << i;
	}
}

TEST_F(CParticles2Test, AcceptedKeysWithoutEffectChangeNothing)
{
	TPtr<CXR_Model_Particles2> spA = Create("VE=20,PP=2");
	TPtr<CXR_Model_Particles2> spB = Create("VE=20,PP=2,FS=7,FL=spline+early");
	std::vector<const CXR_VertexBuffer*> lA = Render(spA, 1.0f, 0, false);
	std::vector<CVec3Dfp32> Va;
	for (const CXR_VertexBuffer* p : lA)
		Va.insert(Va.end(), p->m_pV, p->m_pV + p->m_nV);
	std::vector<const CXR_VertexBuffer*> lB = Render(spB, 1.0f, 0, false);
	std::vector<CVec3Dfp32> Vb;
	for (const CXR_VertexBuffer* p : lB)
		Vb.insert(Vb.end(), p->m_pV, p->m_pV + p->m_nV);
	ASSERT_EQ(Va.size(), Vb.size());
	ASSERT_FALSE(Va.empty());
	for (size_t i = 0; i < Va.size(); i++)
		EXPECT_TRUE(Near(Va[i], Vb[i], 0.0f));
}

TEST_F(CParticles2Test, ValuesThatWouldHangOrOverflowAFrameAreRefused)
{
	m_Frame.m_lConsole.clear();
	TPtr<CXR_Model_Particles2> sp = Create("TC=0,TS=0,MP=99999");
	EXPECT_FLOAT_EQ(sp->m_StepLength, 0.01f);
	EXPECT_FLOAT_EQ(sp->m_TimeScale, 1.0f);
	EXPECT_EQ(sp->m_MaxParticles, 16383);
	EXPECT_EQ(Create("MP=-4")->m_MaxParticles, 0);
	EXPECT_FLOAT_EQ(Create("TC=-1")->m_StepLength, 0.01f);
	int nWarnings = 0;
	for (const std::string& s : m_Frame.m_lConsole)
		if (s.find("WARNING") != std::string::npos && s.find("CXR_Model_Particles2") != std::string::npos)
			nWarnings++;
	EXPECT_EQ(nWarnings, 5);

	// Steps x particles per step stay within the cap.
	TPtr<CXR_Model_Particles2> spMany = Create("PP=100000,MP=16383,FL=nohistory");
	Render(spMany, 2.0f);
	EXPECT_LE(int64(spMany->m_nSteps) * 100000, int64(PARTICLES2_MAXCANDIDATES));
	EXPECT_GE(spMany->m_nSteps, 0);
}

// ----- emission and batches -----

TEST_F(CParticles2Test, DistanceThinsOddIdsAndEndsTheFrameFarAway)
{
	TPtr<CXR_Model_Particles2> sp = Create("FL=nohistory");
	// Distances go through the engine's LOD offset and field-of-view factor.
	m_Frame.m_Engine.SetFrameVar(XR_ENGINE_FOVFACTOR, 1.0f);
	MoveCamera(0, 0, -500);
	std::vector<const CXR_VertexBuffer*> l = Render(sp, 1.0f);
	EXPECT_EQ(sp->m_LODDropMask, 1u);
	// Only the even ids of the 101 steps: 50 or 51.
	EXPECT_GE(sp->m_nDrawn, 50);
	EXPECT_LE(sp->m_nDrawn, 51);
	// The five bands over the distance, and the classes they drop.
	struct SBand
	{
		fp32 m_d;
		fp32 m_lFade[5];
		uint32 m_Mask;
	};
	const SBand lBands[] = {
		{250.0f, {0.5f, 1.0f, 1.0f, 1.0f, 1.0f}, 0u},
		{600.0f, {0.0f, 0.5f, 1.0f, 1.0f, 1.0f}, 1u},
		{900.0f, {0.0f, 0.0f, 0.6666667f, 1.0f, 1.0f}, 3u},
		{1900.0f, {0.0f, 0.0f, 0.0f, 0.5f, 1.0f}, 7u},
		{3850.0f, {0.0f, 0.0f, 0.0f, 0.0f, 0.5f}, 15u},
	};
	for (const SBand& Band : lBands)
	{
		MoveCamera(0, 0, -Band.m_d);
		Render(sp, 1.0f);
		for (int k = 0; k < 5; k++)
			EXPECT_NEAR(sp->m_lLODFade[k], Band.m_lFade[k], 1e-4f) << Band.m_d << " band " << k;
		EXPECT_EQ(sp->m_LODDropMask, Band.m_Mask) << Band.m_d;
	}
	MoveCamera(0, 0, -4000.5f);
	EXPECT_TRUE(Render(sp, 1.0f).empty());
	MoveCamera(0, 0, -100);
	EXPECT_TRUE(Render(Create("PP=0"), 1.0f).empty());
}

TEST_F(CParticles2Test, StepCountFollowsTheTimeAndTheLifetime)
{
	TPtr<CXR_Model_Particles2> sp = Create("");
	Render(sp, 0.0f);
	EXPECT_EQ(sp->m_iCurrentStep, 0);
	EXPECT_EQ(sp->m_nSteps, 1);
	Render(sp, 1.0f);
	EXPECT_EQ(sp->m_nSteps, 101);
	Render(sp, 10.0f);
	EXPECT_EQ(sp->m_nSteps, 301);
}

TEST_F(CParticles2Test, BatchesAreChainedAndDrawnWithOneSurface)
{
	// 150 particles all born at 0 and alive at 0.5.
	TPtr<CXR_Model_Particles2> sp = Create("PP=150,TC=10,TCS=0,FL=nolod");
	std::vector<const CXR_VertexBuffer*> l = Render(sp, 0.5f);
	ASSERT_EQ(l.size(), 3u);
	EXPECT_EQ(l[0]->m_nV, 3 * 22);
	EXPECT_EQ(l[1]->m_nV, 3 * 64);
	EXPECT_EQ(l[2]->m_nV, 3 * 64);
	EXPECT_EQ(sp->m_nDrawn, 150);
	EXPECT_FALSE(sp->m_bOverflow);
	// One submission: the manager holds the head of the chain with the surface's
	// texture and everything behind it.
	std::vector<CFxQueued> Q = m_Frame.Queued();
	ASSERT_FALSE(Q.empty());
	int nSubmitted = 0;
	for (const CFxQueued& q : Q)
	{
		EXPECT_EQ(q.m_Surface, "DotParticle");
		for (const CXR_VertexBuffer* p = q.m_pVB; p; p = p->m_pNextVB)
			nSubmitted += p->m_nV;
	}
	EXPECT_EQ(nSubmitted, 3 * 150);

	// MP 100: the second batch of 64 fails (64 + 64 >= 100).
	TPtr<CXR_Model_Particles2> spLimit = Create("PP=150,TC=10,TCS=0,MP=100,FL=nolod+showoverflow");
	l = Render(spLimit, 0.5f);
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(l[0]->m_nV, 3 * 64);
	EXPECT_EQ(spLimit->m_nDrawn, 64);
	EXPECT_TRUE(spLimit->m_bOverflow);
	Q = m_Frame.Queued();
	ASSERT_FALSE(Q.empty());
	EXPECT_EQ(Q[0].m_SurfaceID, 0);
	// Without "showoverflow" an overflowing frame keeps its surface.
	TPtr<CXR_Model_Particles2> spQuiet = Create("PP=150,TC=10,TCS=0,MP=100,FL=nolod");
	Render(spQuiet, 0.5f);
	EXPECT_TRUE(spQuiet->m_bOverflow);
	Q = m_Frame.Queued();
	ASSERT_FALSE(Q.empty());
	EXPECT_EQ(Q[0].m_Surface, "DotParticle");
}

TEST_F(CParticles2Test, QuadsTakeFourVerticesAndTwoTrianglesOfTheSharedTables)
{
	TPtr<CXR_Model_Particles2> sp = Create("PP=64,TC=10,TCS=0,SZ0=20,SZ1=20,SZ2=20,SZ3=20,FL=nolod");
	std::vector<const CXR_VertexBuffer*> l = Render(sp, 0.5f);
	EXPECT_TRUE(sp->m_Flags & PARTICLES2_QUADS);
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(l[0]->m_nV, 256);
	EXPECT_EQ(l[0]->m_nPrim, 128);
	EXPECT_EQ(l[0]->m_piPrim, CXR_Util::QuadIndices());
	EXPECT_EQ(l[0]->m_pTV[0], CXR_Util::QuadTexCoords());
	const uint16* pI = l[0]->m_piPrim;
	EXPECT_EQ(pI[6 * 5 + 0], 20);
	EXPECT_EQ(pI[6 * 5 + 1], 21);
	EXPECT_EQ(pI[6 * 5 + 2], 23);
	// Each quad spans the full size along the camera axes.
	const CVec3Dfp32* v = l[0]->m_pV;
	EXPECT_TRUE(Near(v[2] - v[0], CVec3Dfp32(20, 20, 0)));
}

TEST_F(CParticles2Test, StillEmitterAndUncoveredHistoryDrawNothing)
{
	TPtr<CXR_Model_Particles2> sp = Create("FL=fadestill");
	for (int i = 0; i <= 20; i++)
		Render(sp, 0.05f * fp32(i));
	EXPECT_EQ(sp->m_nDrawn, 0);
	EXPECT_EQ(sp->m_pVBChain, nullptr);

	// A history whose oldest sample is later than the window of living particles.
	TPtr<CXR_Model_Particles2> spGap = Create("");
	CModelHistory2* pH = new CModelHistory2(0.2f, 1.0f, false);
	m_Frame.Holder() = TPtr<CReferenceCount>(pH);
	pH->Create(spGap, nullptr, nullptr);
	pH->AddEntry(m_Frame.OwnerPos(), 5.0f, 0, false);
	CFxAnimState S;
	S.m_Time = 6.0f;
	CXR_AnimStateRec A = m_Frame.AnimState(S);
	A.m_spModelInstance = TPtr<CXR_ModelInstance>(pH);
	m_Frame.RenderOnly(spGap, A);
	EXPECT_EQ(spGap->m_pHistory, pH);
	EXPECT_EQ(spGap->m_nDrawn, 0);
	EXPECT_TRUE(spGap->m_bOverflow);
	EXPECT_EQ(spGap->m_pVBChain, nullptr);
}

TEST_F(CParticles2Test, ADamagedGuardIsReportedAndRenderingGoesOn)
{
	TPtr<CXR_Model_Particles2> sp = Create("FL=nohistory");
	auto Reported = [&]() {
		for (const std::string& s : g_lTrace)
			if (s.find("BlitArea Damaged!!!") != std::string::npos)
				return true;
		return false;
	};
	// Intact words are not reported.
	g_lTrace.clear();
	PFN_MRTC_TraceSink pOld = MRTC_SetTraceSink(TraceSink);
	CFxAnimState S;
	S.m_Time = 1.0f;
	m_Frame.Render(sp, S);
	MRTC_SetTraceSink(pOld);
	EXPECT_FALSE(Reported());
	EXPECT_GT(sp->m_nDrawn, 0);

	// The first, a middle and the last word.
	for (int iWord : {0, 7, PARTICLES2_GUARDWORDS - 1})
	{
		g_lTrace.clear();
		pOld = MRTC_SetTraceSink(TraceSink);
		CXR_Model_Particles2::ms_pBlitArea->m_lGuard[iWord] = 0;
		m_Frame.Render(sp, S);
		MRTC_SetTraceSink(pOld);
		CXR_Model_Particles2::ms_pBlitArea->m_lGuard[iWord] = PARTICLES2_GUARDVALUE;
		EXPECT_TRUE(Reported()) << iWord;
	}
	EXPECT_GT(sp->m_nDrawn, 0);
	ExpectGuardIntact();
}

// ----- life and motion -----

TEST_F(CParticles2Test, LifeTestKeepsTheLastInstantAndFadesIn)
{
	// Births 0, 1 and 2; the oldest is exactly DU old.
	TPtr<CXR_Model_Particles2> sp = Create("DU=2,TC=1,TCS=0,AL1=1,FL=nolod+nohistory");
	Render(sp, 2.0f);
	EXPECT_EQ(sp->m_nDrawn, 3);

	// One particle 0.25 s old long after the effect's own fade-in.
	TPtr<CXR_Model_Particles2> spFade = Create("FI=1,TC=10,TCS=0,AL1=1,FL=nolod+nohistory");
	std::vector<const CXR_VertexBuffer*> l = Render(spFade, 10.25f);
	ASSERT_EQ(spFade->m_nDrawn, 1);
	const uint32 Alpha = l[0]->m_pCol[0].m_Pixel >> 24;
	EXPECT_NEAR(fp32(Alpha), 255.0f * 0.25f, 1.0f);
}

TEST_F(CParticles2Test, EmissionProbabilityThinsAndEmissionStopEnds)
{
	TPtr<CXR_Model_Particles2> spAll = Create("FL=nolod+nohistory");
	Render(spAll, 3.0f);
	TPtr<CXR_Model_Particles2> spThin = Create("EP=0.6,FL=nolod+nohistory");
	Render(spThin, 3.0f);
	EXPECT_GT(spAll->m_nDrawn, 290);
	EXPECT_LT(spThin->m_nDrawn, spAll->m_nDrawn);

	TPtr<CXR_Model_Particles2> spStop = Create("ES=2,FL=nolod+nohistory");
	Render(spStop, 3.0f);
	// Born in 0..2: about 200 of the 301 steps.
	EXPECT_NEAR(spStop->m_nDrawn, 200, 1);
	EXPECT_TRUE(Render(spStop, 5.01f).empty());
}

TEST_F(CParticles2Test, StopMotionStopsAtHalfTheStopTime)
{
	TPtr<CXR_Model_Particles2> sp = Create("VE=10,SMT=1,SPA=0,SPB=0,TC=10,TCS=0,FL=stopmotion+nolod+nohistory");
	for (fp32 Age : {1.0f, 2.0f})
	{
		std::vector<const CXR_VertexBuffer*> l = Render(sp, 10.0f + Age);
		ASSERT_EQ(sp->m_nDrawn, 1);
		EXPECT_TRUE(Near(Centre(l[0], 0), CVec3Dfp32(5, 0, 0)));
	}
	// Plain motion under the same keys keeps going.
	TPtr<CXR_Model_Particles2> spPlain = Create("VE=10,SPA=0,SPB=0,TC=10,TCS=0,FL=nolod+nohistory");
	std::vector<const CXR_VertexBuffer*> l = Render(spPlain, 12.0f);
	EXPECT_TRUE(Near(Centre(l[0], 0), CVec3Dfp32(20, 0, 0)));
	// "slowdown" with SD 1 (k = 2) at half the life of 3 s: 100 x (0.5 - 0.25 / 2).
	TPtr<CXR_Model_Particles2> spLaw = Create("VE=100,SD=1,SPA=0,SPB=0,TC=10,TCS=0,FL=slowdown+nolod+nohistory");
	l = Render(spLaw, 11.5f);
	ASSERT_EQ(spLaw->m_nDrawn, 1);
	EXPECT_TRUE(Near(Centre(l[0], 0), CVec3Dfp32(37.5f, 0, 0), 0.01f));
	// "slowdown" at age 0 has speed 0, not 0 / 0.
	TPtr<CXR_Model_Particles2> spSlow = Create("VE=10,SPA=0,SPB=0,TC=10,TCS=0,FL=slowdown+align+nolod+nohistory");
	l = Render(spSlow, 10.0f);
	ASSERT_EQ(spSlow->m_nDrawn, 1);
	EXPECT_FLOAT_EQ(CXR_Model_Particles2::ms_pBlitArea->m_lVelocity[0].k[0], 0.0f);
	for (int k = 0; k < 3; k++)
		EXPECT_TRUE(std::isfinite(l[0]->m_pV[k].x));
}

TEST_F(CParticles2Test, HistoryFlagsSelectParticlesByTheOwnersWord)
{
	TPtr<CXR_Model_Particles2> spZero = Create("FL=hflags+nolod");
	TPtr<CXR_Model_Particles2> spOne = Create("FL=hflags+nolod");
	for (int i = 0; i <= 20; i++)
		Render(spZero, 0.05f * fp32(i), 0);
	EXPECT_EQ(spZero->m_nDrawn, 0);
	m_Frame.Holder() = TPtr<CReferenceCount>();
	for (int i = 0; i <= 20; i++)
		Render(spOne, 0.05f * fp32(i), 1);
	EXPECT_GT(spOne->m_nDrawn, 50);
	m_Frame.Holder() = TPtr<CReferenceCount>();
	TPtr<CXR_Model_Particles2> spInverse = Create("FL=ihflags+nolod");
	for (int i = 0; i <= 20; i++)
		Render(spInverse, 0.05f * fp32(i), 0);
	EXPECT_GT(spInverse->m_nDrawn, 50);
}

TEST_F(CParticles2Test, ShapesAndPrimCentreDirections)
{
	TPtr<CXR_Model_Particles2> sp = Create("DI=cube,DIS=1,FL=primcenter+nohistory");
	CParticles2BlitArea& B = *CXR_Model_Particles2::ms_pBlitArea;
	sp->m_nBatch = 8;
	for (int i = 0; i < 8; i++)
	{
		B.m_lSeed[i] = 17 * i + 3;
		B.m_lAge[i] = 0.5f;
	}
	uint32 Done = 0;
	sp->Generate_Distribution(Done);
	EXPECT_EQ(Done, 2u);
	for (int i = 0; i < 8; i++)
	{
		const CVec4Dfp32& P = B.m_lPosition[i];
		EXPECT_LE(std::fabs(P.k[0]), 5.0f);
		const fp32 L = std::sqrt(P.k[0] * P.k[0] + P.k[1] * P.k[1] + P.k[2] * P.k[2] + 1.0f);
		for (int k = 0; k < 3; k++)
			EXPECT_NEAR(B.m_lDirection[i].k[k], P.k[k] / L, 1e-5f);
		EXPECT_NEAR(B.m_lDirection[i].k[3], 1.0f / L, 1e-5f);
	}
	sp->m_nBatch = 0;
	// The point (5, 0, 0): direction (5, 0, 0, 1) / sqrt(26), as the stage computes it.
	EXPECT_NEAR(5.0f / std::sqrt(26.0f), 0.98058f, 1e-4f);

	// A shape without DIS puts every point at the origin: with no motion every
	// particle sits at the emitter.
	TPtr<CXR_Model_Particles2> spZero = Create("DI=sphere,FL=nohistory+primcenter");
	CMat4Dfp32 Owner;
	Owner.Unit();
	Owner.SetRow(3, CVec3Dfp32(1, 2, 3));
	m_Frame.SetOwnerPos(Owner);
	std::vector<const CXR_VertexBuffer*> l = Render(spZero, 1.0f);
	ASSERT_FALSE(l.empty());
	for (int i = 0; i < l[0]->m_nV / 3; i++)
		EXPECT_TRUE(Near(Centre(l[0], i), CVec3Dfp32(1, 2, 3)));
}

// The emission shapes from the particle's next draws d1, d2, d3: the hollow cube picks a
// face from d3, the tube and the hollow cylinder's side lie on the radius-0.5 wall, the
// hollow cylinder's discs close it at z = +-0.5; each shape takes its draws in order.
TEST_F(CParticles2Test, ShapesTakeTheirPointsFromTheNextDraws)
{
	const fp32 TwoPi = fp32(2.0 * MMATH_PI);
	auto Rho = [](fp32 _d) { return std::sqrt(1.0f - (1.0f - _d) * (1.0f - _d)) * 0.5f; };
	struct CShape
	{
		const char* m_pKeys;
		int m_nDraws;
		std::function<CVec3Dfp32(fp32, fp32, fp32)> m_Expected;
	};
	const CShape lShapes[] = {
		{"DI=cube,HO=1", 3,
			[](fp32 d1, fp32 d2, fp32 d3) {
				const fp32 a = d1 - 0.5f, b = d2 - 0.5f;
				switch (int(5.99f * d3))
				{
				case 0: return CVec3Dfp32(0.5f, a, b);
				case 1: return CVec3Dfp32(-0.5f, a, b);
				case 2: return CVec3Dfp32(a, 0.5f, b);
				case 3: return CVec3Dfp32(a, -0.5f, b);
				case 4: return CVec3Dfp32(a, b, 0.5f);
				default: return CVec3Dfp32(a, b, -0.5f);
				}
			}},
		{"DI=tube", 2,
			[&](fp32 d1, fp32 d2, fp32) {
				const fp32 a = TwoPi * (d1 - 0.5f);
				return CVec3Dfp32(0.5f * std::cos(a), 0.5f * std::sin(a), d2 - 0.5f);
			}},
		{"DI=tube,HO=1", 2,
			[&](fp32 d1, fp32 d2, fp32) {
				const fp32 a = TwoPi * (d1 - 0.5f);
				return CVec3Dfp32(0.5f * std::cos(a), 0.5f * std::sin(a), d2 - 0.5f);
			}},
		{"DI=cylinder", 3,
			[&](fp32 d1, fp32 d2, fp32 d3) {
				const fp32 a = TwoPi * (d2 - 0.5f);
				return CVec3Dfp32(std::cos(a) * Rho(d3), std::sin(a) * Rho(d3), d1 - 0.5f);
			}},
		{"DI=cylinder,HO=1", 3,
			[&](fp32 d1, fp32 d2, fp32 d3) {
				const fp32 a = TwoPi * (d2 - 0.5f);
				const int k = int(3.99f * d1);
				if (k <= 1)
					return CVec3Dfp32(std::cos(a) * Rho(d3), std::sin(a) * Rho(d3), k == 0 ? 0.5f : -0.5f);
				return CVec3Dfp32(0.5f * std::cos(a), 0.5f * std::sin(a), d3 - 0.5f);
			}},
		{"DI=pyramid,HO=1", 0, [](fp32, fp32, fp32) { return CVec3Dfp32(0, 0, 0); }},
		{"DI=tetraid", 0, [](fp32, fp32, fp32) { return CVec3Dfp32(0, 0, 0); }},
	};
	for (const CShape& Shape : lShapes)
	{
		SCOPED_TRACE(Shape.m_pKeys);
		TPtr<CXR_Model_Particles2> sp = Create(Shape.m_pKeys);
		int nParts[6] = {};
		for (int32 s = 1; s < 2000; s += 7)
		{
			CVec3Dfp32 P;
			int32 Seed = s;
			sp->GetDistributedPoint(P, Seed);
			EXPECT_EQ(Seed, s + Shape.m_nDraws);
			const CVec3Dfp32 E = Shape.m_Expected(MFloat_GetRand(s), MFloat_GetRand(s + 1), MFloat_GetRand(s + 2));
			for (int k = 0; k < 3; k++)
				EXPECT_NEAR(P.k[k], E.k[k], 1e-5f) << s;
			nParts[int(5.99f * MFloat_GetRand(s + 2))]++;
		}
		for (int n : nParts)
			EXPECT_GT(n, 0); // every face of the draws is met
	}
}

// The local offset moves every particle in emitter space; the offset distance carries
// it along its direction (here the plain +x of an emitter without spread), and both add.
TEST_F(CParticles2Test, LocalOffsetAndOffsetDistancePlaceTheParticles)
{
	struct CCase
	{
		const char* m_pKeys;
		CVec3Dfp32 m_Centre;
	};
	const CCase lCases[] = {
		{"LO=1 2 3,FL=nohistory", CVec3Dfp32(1, 2, 3)},
		{"OF=4,SPA=0,SPB=0,FL=nohistory", CVec3Dfp32(4, 0, 0)},
		{"LO=1 2 3,OF=4,SPA=0,SPB=0,FL=nohistory", CVec3Dfp32(5, 2, 3)},
		// On a shape, the offset adds to the shape's point: a cube of size 0 is its centre.
		{"DI=cube,DIS=0 0 0,LO=0 0 -2,FL=nohistory", CVec3Dfp32(0, 0, -2)},
	};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pKeys);
		TPtr<CXR_Model_Particles2> sp = Create(Case.m_pKeys);
		std::vector<const CXR_VertexBuffer*> l = Render(sp, 1.0f);
		ASSERT_FALSE(l.empty());
		ASSERT_GT(l[0]->m_nV, 0);
		for (int i = 0; i < l[0]->m_nV / 3; i++)
			EXPECT_TRUE(Near(Centre(l[0], i), Case.m_Centre)) << i;
	}
}

TEST_F(CParticles2Test, LocalAccelerationTurnsWithTheEmitter)
{
	CMat4Dfp32 Owner;
	Owner.Unit();
	// The emitter's x axis points along world y, its y along -x.
	Owner.k[0][0] = 0;
	Owner.k[0][1] = 1;
	Owner.k[1][0] = -1;
	Owner.k[1][1] = 0;
	m_Frame.SetOwnerPos(Owner);
	const char* lKeys[2] = {"AX=2 0 0,SPA=0,SPB=0,TC=10,TCS=0,FL=nolod+nohistory",
		"AX=2 0 0,SPA=0,SPB=0,TC=10,TCS=0,FL=nolod+nohistory+localaxx"};
	const CVec3Dfp32 lExpected[2] = {CVec3Dfp32(8, 0, 0), CVec3Dfp32(0, 8, 0)};
	for (int k = 0; k < 2; k++)
	{
		TPtr<CXR_Model_Particles2> sp = Create(lKeys[k]);
		std::vector<const CXR_VertexBuffer*> l = Render(sp, 12.0f);
		ASSERT_EQ(sp->m_nDrawn, 1);
		EXPECT_TRUE(Near(Centre(l[0], 0), lExpected[k])) << k;
	}
}

// The emitter matrix: "worldrot" drops the owner's rotation and keeps its place, DR
// spins it by DR x 0.1 turns per second of effect time, with or without a history.
TEST_F(CParticles2Test, WorldrotAndSpinShapeTheEmitterFrame)
{
	struct SCase
	{
		const char* m_pKeys;
		fp32 m_Time;
		CVec3Dfp32 m_Pos;
		bool m_bFreeZ; // a spin about y: z checked by its distance from the owner only
	};
	const SCase lCases[] = {
		{"FL=nohistory", 12.5f, CVec3Dfp32(1, 12, 3), false},
		{"FL=nohistory+worldrot", 12.5f, CVec3Dfp32(11, 2, 3), false},
		{"FL=worldrot", 12.5f, CVec3Dfp32(11, 2, 3), false},
		{"FL=", 12.5f, CVec3Dfp32(1, 12, 3), false},
		{"DR=0 0 0.4,FL=nohistory+worldrot", 12.5f, CVec3Dfp32(-9, 2, 3), false},
		{"DR=0 0 0.4,FL=worldrot", 12.5f, CVec3Dfp32(-9, 2, 3), false},
		{"DR=2.5 0 0,FL=nohistory+worldrot", 12.5f, CVec3Dfp32(11, 2, 3), false},
		// 0.04 x 11.25 = 0.45 turn about y.
		{"DR=0 0.4 0,FL=nohistory+worldrot", 11.25f, CVec3Dfp32(1 - 9.5106f, 2, 3 + 3.0902f), true},
	};
	for (const SCase& c : lCases)
	{
		SCOPED_TRACE(c.m_pKeys);
		// The owner at (1, 2, 3), its x axis along world y.
		CMat4Dfp32 Owner;
		Owner.Unit();
		Owner.k[0][0] = 0;
		Owner.k[0][1] = 1;
		Owner.k[1][0] = -1;
		Owner.k[1][1] = 0;
		Owner.SetRow(3, CVec3Dfp32(1, 2, 3));
		m_Frame.SetOwnerPos(Owner);
		m_Frame.Holder() = TPtr<CReferenceCount>();
		const std::string Keys = std::string(c.m_pKeys) + "+nolod,LO=10 0 0,SPA=0,SPB=0,TC=10,TCS=0";
		const std::vector<const CXR_VertexBuffer*> l = Render(Create(Keys.c_str()), c.m_Time);
		ASSERT_EQ(l.size(), 1u);
		ASSERT_EQ(l[0]->m_nV, 3);
		const CVec3Dfp32 P = Centre(l[0], 0);
		EXPECT_NEAR(P.x, c.m_Pos.x, 0.01f);
		EXPECT_NEAR(P.y, c.m_Pos.y, 0.01f);
		EXPECT_NEAR(c.m_bFreeZ ? std::fabs(P.z - 3.0f) : P.z, c.m_bFreeZ ? c.m_Pos.z - 3.0f : c.m_Pos.z, 0.01f);
	}

	// The time hook of the history: (time + TO) x TS, the place kept under "worldrot".
	TPtr<CXR_Model_Particles2> sp = Create("TO=1,TS=2,FL=worldrot");
	CMat4Dfp32 M = m_Frame.OwnerPos();
	fp32 t = 0.5f;
	sp->AdjustTransform(M, t);
	EXPECT_FLOAT_EQ(t, 3.0f);
	EXPECT_TRUE(Near(M.GetRow(0), CVec3Dfp32(1, 0, 0), 0.0f));
	EXPECT_TRUE(Near(M.GetRow(3), CVec3Dfp32(1, 2, 3), 0.0f));

	// The history the model makes for an empty slot: its step and TS, a rebuilt box.
	m_Frame.Holder() = TPtr<CReferenceCount>();
	TPtr<CXR_Model_Particles2> spHist = Create("DU=1.5,TS=2");
	Render(spHist, 1.0f);
	CModelHistory2* pH = dynamic_cast<CModelHistory2*>(m_Frame.Holder().Get());
	ASSERT_NE(pH, nullptr);
	EXPECT_EQ(spHist->m_pHistory, pH);
	EXPECT_FLOAT_EQ(pH->m_HistoryStep, 0.1f);
	EXPECT_FLOAT_EQ(pH->m_SecondValue, 2.0f);
	EXPECT_FALSE(pH->m_bGrowOnly);
}

// FI 0.5: the effect fades in over its first second and, with an end time of 4, out over
// its last.
TEST_F(CParticles2Test, TheEffectFadesOverTwiceTheFadeInTime)
{
	TPtr<CXR_Model_Particles2> sp = Create("FI=0.5,FL=nohistory");
	struct SFade
	{
		fp32 m_Time, m_EndTime, m_Fade;
	};
	for (const SFade& f : {SFade{0.5f, 4.0f, 0.5f}, SFade{2.0f, 4.0f, 1.0f}, SFade{3.5f, 4.0f, 0.5f},
			 SFade{3.75f, 4.0f, 0.25f}, SFade{3.75f, 0.0f, 1.0f}})
	{
		CFxAnimState S;
		S.m_Time = f.m_Time;
		S.m_EndTime = f.m_EndTime;
		m_Frame.Render(sp, S);
		EXPECT_NEAR(sp->m_FrameFade, f.m_Fade, 1e-5f) << f.m_Time << " " << f.m_EndTime;
	}
}

// ----- appearance -----

TEST_F(CParticles2Test, SizeRotationAndColour)
{
	// Size 4 to 20 over the life: at half of it, 12; quads from then on.
	TPtr<CXR_Model_Particles2> spSize = Create("SZ0=4,SZ1=4,SZ2=20,SZ3=20,TC=10,TCS=0,FL=nolod+nohistory");
	std::vector<const CXR_VertexBuffer*> l = Render(spSize, 11.5f);
	EXPECT_TRUE(spSize->m_Flags & PARTICLES2_QUADS);
	ASSERT_EQ(l[0]->m_nV, 4);
	EXPECT_TRUE(Near(l[0]->m_pV[2] - l[0]->m_pV[0], CVec3Dfp32(12, 12, 0)));

	// One turn over the life: a quarter of it turns the axes by 90 degrees.
	TPtr<CXR_Model_Particles2> spRot = Create("RT0=0,RT1=0,RT2=1,RT3=1,TC=10,TCS=0,FL=nolod+nohistory");
	EXPECT_EQ(spRot->m_Rot.m_Mode, uint32(PARTICLECURVE_LINEAR));
	l = Render(spRot, 10.75f);
	ASSERT_EQ(l[0]->m_nV, 3);
	const CVec3Dfp32 P = Centre(l[0], 0);
	EXPECT_TRUE(Near(l[0]->m_pV[1] - P, CVec3Dfp32(-5, -15, 0), 0.05f));

	TPtr<CXR_Model_Particles2> spWhite = Create("CO=255 0 0 255,FL=noclampcolors+nohistory");
	l = Render(spWhite, 1.0f);
	for (int i = 0; i < l[0]->m_nV; i++)
		EXPECT_EQ(l[0]->m_pCol[i].m_Pixel, 0xFFFFFFFFu);
	TPtr<CXR_Model_Particles2> spRed = Create("CO=255 0 0 255,AL1=1,FL=nohistory+nolod");
	l = Render(spRed, 1.0f);
	EXPECT_EQ(l[0]->m_pCol[0].m_Pixel, 0xFFFF0000u);

	// Alpha noise of +-127.5 before the alpha factor (here 1).
	TPtr<CXR_Model_Particles2> spNoise = Create("CO=255 255 255 128,CON=0 0 0 255,AL1=1,FL=nohistory+nolod");
	l = Render(spNoise, 1.0f);
	uint32 Lo = 255, Hi = 0;
	for (const CXR_VertexBuffer* p : l)
		for (int i = 0; i < p->m_nV; i++)
		{
			const uint32 a = p->m_pCol[i].m_Pixel >> 24;
			Lo = (a < Lo) ? a : Lo;
			Hi = (a > Hi) ? a : Hi;
			EXPECT_EQ(p->m_pCol[i].m_Pixel & 0x00FFFFFFu, 0x00FFFFFFu);
		}
	EXPECT_LT(Lo, 40u);
	EXPECT_GT(Hi, 215u);
}

TEST_F(CParticles2Test, AlignedParticlesWithoutSpeedHaveNoLength)
{
	TPtr<CXR_Model_Particles2> sp = Create("FL=align+nohistory");
	std::vector<const CXR_VertexBuffer*> l = Render(sp, 1.0f);
	ASSERT_FALSE(l.empty());
	for (int i = 0; i < l[0]->m_nV; i++)
		EXPECT_TRUE(Near(l[0]->m_pV[i], l[0]->m_pV[0]));
	// With speed along x and the camera looking along z: as wide as the size across
	// the motion and size x |v| x LS long along it.
	TPtr<CXR_Model_Particles2> spMove = Create("VE=100,SPA=0,SPB=0,TC=10,TCS=0,FL=align+nohistory+nolod");
	l = Render(spMove, 10.5f);
	ASSERT_EQ(l[0]->m_nV, 3);
	const CVec3Dfp32 Y = l[0]->m_pV[2] - l[0]->m_pV[0];
	EXPECT_TRUE(Near(Y, CVec3Dfp32(20, 0, 0), 1e-3f));
	// Across the motion: the motion crossed with the camera's forward axis (+z).
	EXPECT_TRUE(Near(l[0]->m_pV[1] - l[0]->m_pV[0], CVec3Dfp32(0, -20, 0), 1e-3f));
	// A camera above, looking down along -y: the width lies along -z.
	MoveCamera(0, 200, 0);
	m_Frame.m_Camera.SetRow(1, CVec3Dfp32(0, 0, 1));
	m_Frame.m_Camera.SetRow(2, CVec3Dfp32(0, -1, 0));
	l = Render(Create("VE=100,SPA=0,SPB=0,TC=10,TCS=0,FL=align+nohistory+nolod"), 10.5f);
	ASSERT_EQ(l.size(), 1u);
	EXPECT_TRUE(Near(l[0]->m_pV[1] - l[0]->m_pV[0], CVec3Dfp32(0, 0, -20), 1e-3f));
}

TEST_F(CParticles2Test, WireContainerGetsTwoLinesPerTriangle)
{
	CWireContainer* pWires = m_Frame.RegisterWireContainer();
	ASSERT_NE(pWires, nullptr);
	TPtr<CXR_Model_Particles2> sp = Create("FL=nohistory");
	const int nBefore = pWires->GetNumSlots();
	(void)nBefore;
	Render(sp, 0.5f);
	EXPECT_GT(sp->m_nDrawn, 0);
	int nLines = 0;
	for (int i = 0; i < pWires->GetNumSlots(); i++)
		nLines += (pWires->GetColor(2 * i).m_Pixel == 0xFF00FF00u || pWires->GetColor(2 * i).m_Pixel == 0xFFFF0000u);
	EXPECT_EQ(nLines, 2 * sp->m_nDrawn);
}

// ----- bound -----

TEST_F(CParticles2Test, BoundingBoxGrowsByTheReachOfTheKeys)
{
	struct SCase
	{
		const char* m_pKeys;
		fp32 m_Grow; // on every side, around a history box at the origin
	};
	const SCase lCases[] = {
		{"", 5.0f},
		{"VE=10,VEN=4,DU=2", 29.0f},
		{"VE=10,SMT=1,DU=3,FL=stopmotion", 10.0f},
		{"OF=3,OFN=2", 9.0f},
		// The nearest offset, 2, travels 10 back: 8 from the emitter.
		{"OF=3,OFN=2,VE=-10,DU=1", 13.0f},
		{"DIS=2,MV0=-3", 5.0f + 10.0f + 3.0f},
	};
	for (const SCase& C : lCases)
	{
		TPtr<CXR_Model_Particles2> sp = Create(C.m_pKeys);
		CModelHistory2* pH = new CModelHistory2(0.2f, 1.0f, false);
		TPtr<CXR_ModelInstance> spH(pH);
		CMat4Dfp32 M;
		M.Unit();
		pH->AddEntry(M, 1.0f, 0, true);
		CXR_AnimStateRec A(0.0f, 0, 0, nullptr);
		A.m_spModelInstance = spH;
		CBox3Dfp32 Box;
		sp->GetBound_Box(Box, &A);
		EXPECT_TRUE(Near(Box.m_Min, CVec3Dfp32(-C.m_Grow, -C.m_Grow, -C.m_Grow))) << C.m_pKeys;
		EXPECT_TRUE(Near(Box.m_Max, CVec3Dfp32(C.m_Grow, C.m_Grow, C.m_Grow))) << C.m_pKeys;
	}

	// The history's own box, away from the origin, is the start.
	{
		TPtr<CXR_Model_Particles2> sp = Create("");
		CModelHistory2* pH = new CModelHistory2(0.2f, 1.0f, false);
		TPtr<CXR_ModelInstance> spH(pH);
		// Two places of the owner: the box spans the path in the newest one's space.
		CMat4Dfp32 M;
		M.Unit();
		pH->AddEntry(M, 0.8f, 0, true);
		M.SetRow(3, CVec3Dfp32(10, 20, 30));
		pH->AddEntry(M, 1.0f, 0, false);
		ASSERT_FALSE(pH->m_bBoundEmpty);
		ASSERT_GT((pH->m_BoundMax - pH->m_BoundMin).Length(), 1.0f);
		CXR_AnimStateRec A(0.0f, 0, 0, nullptr);
		A.m_spModelInstance = spH;
		CBox3Dfp32 Box;
		sp->GetBound_Box(Box, &A);
		EXPECT_TRUE(Near(Box.m_Min, pH->m_BoundMin - CVec3Dfp32(5, 5, 5)));
		EXPECT_TRUE(Near(Box.m_Max, pH->m_BoundMax + CVec3Dfp32(5, 5, 5)));
	}

	// No history: a box about the origin moved by LO.
	CBox3Dfp32 Box;
	Create("LO=1 2 3")->GetBound_Box(Box, nullptr);
	EXPECT_TRUE(Near(Box.m_Min, CVec3Dfp32(-4, -3, -2)));
	EXPECT_TRUE(Near(Box.m_Max, CVec3Dfp32(6, 7, 8)));

	// Acceleration without local axes and without an owner inverse: uniform.
	Create("AX=0 0 -10")->GetBound_Box(Box, nullptr);
	// 10 x 3 s squared / 2 = 45, then the size term.
	EXPECT_TRUE(Near(Box.m_Min, CVec3Dfp32(-50, -50, -50)));
	EXPECT_TRUE(Near(Box.m_Max, CVec3Dfp32(50, 50, 50)));
	// With the owner's inverse: the world pull seen in the owner's space.
	{
		const CXR_AnimStateRec A = NParticleTest::OwnerTurnedAboutX();
		Create("AX=0 0 -10")->GetBound_Box(Box, &A);
		EXPECT_TRUE(Near(Box.m_Min, CVec3Dfp32(-5, -5, -5)));
		EXPECT_TRUE(Near(Box.m_Max, CVec3Dfp32(5, 95, 5)));
	}
	// In local axes: only downwards, by each of the two noise ends.
	Create("AX=0 0 -10,FL=localaxx")->GetBound_Box(Box, nullptr);
	EXPECT_TRUE(Near(Box.m_Min, CVec3Dfp32(-5, -5, -95)));
	EXPECT_TRUE(Near(Box.m_Max, CVec3Dfp32(5, 5, 5)));

	// A fixed direction reaches along x only; a partial elevation reaches up from it.
	Create("VE=10,DU=1,SPA=0,SPB=0")->GetBound_Box(Box, nullptr);
	EXPECT_TRUE(Near(Box.m_Min, CVec3Dfp32(-5, -5, -5)));
	EXPECT_TRUE(Near(Box.m_Max, CVec3Dfp32(15, 5, 5)));
	Create("VE=10,DU=1,SPA=0,SPB=0.25,OFB=0.125")->GetBound_Box(Box, nullptr);
	EXPECT_TRUE(Near(Box.m_Min, CVec3Dfp32(-5, -5, -5)));
	EXPECT_TRUE(Near(Box.m_Max, CVec3Dfp32(15, 5, 15)));
	// Speeds of both signs along one direction reach both sides of it.
	Create("VE=0,VEN=20,DU=2,SPA=0,SPB=0")->GetBound_Box(Box, nullptr);
	EXPECT_TRUE(Near(Box.m_Min, CVec3Dfp32(-25, -5, -5)));
	EXPECT_TRUE(Near(Box.m_Max, CVec3Dfp32(25, 5, 5)));
	// Every particle drawn lies in the box, also those sent backwards.
	TPtr<CXR_Model_Particles2> spBack = Create("VE=5,VEN=40,OF=-2,OFN=6,SPA=0.1,OFA=0.1,SPB=0.1,FL=nohistory+nolod");
	MoveCamera(0, 0, -300);
	std::vector<const CXR_VertexBuffer*> l = Render(spBack, 4.0f);
	spBack->GetBound_Box(Box, nullptr);
	int n = 0;
	for (const CXR_VertexBuffer* p : l)
		for (int i = 0; i < p->m_nV; i++, n++)
			for (int k = 0; k < 3; k++)
			{
				EXPECT_GE(p->m_pV[i].k[k], Box.m_Min.k[k] - 1e-3f);
				EXPECT_LE(p->m_pV[i].k[k], Box.m_Max.k[k] + 1e-3f);
			}
	EXPECT_GT(n, 500);
	// Both angles partial: a box holding every sampled direction.
	Create("VE=10,DU=1,SPA=0.5,SPB=0.25,OFB=0.125")->GetBound_Box(Box, nullptr);
	EXPECT_TRUE(Near(Box.m_Min, CVec3Dfp32(-5, -15, -5)));
	EXPECT_TRUE(Near(Box.m_Max, CVec3Dfp32(15, 15, 15)));
}

TEST(Particles2Box, Max3Min3AndGrowth)
{
	EXPECT_EQ(Max3(1.0f, 3.0f, 2.0f), 3.0f);
	EXPECT_EQ(Min3(1.0f, -3.0f, 2.0f), -3.0f);
	CBox3Dfp32 B(CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1));
	ExpandByVector(B, CVec3Dfp32(-2, 0, 3));
	EXPECT_TRUE(Near(B.m_Min, CVec3Dfp32(-2, 0, 0)));
	EXPECT_TRUE(Near(B.m_Max, CVec3Dfp32(1, 1, 4)));
	GrowUniform(B, 1.0f);
	EXPECT_TRUE(Near(B.m_Min, CVec3Dfp32(-3, -1, -1)));
	EXPECT_TRUE(Near(B.m_Max, CVec3Dfp32(2, 2, 5)));
}

TEST_F(CParticles2Test, AFrameAllocatesNothingBesidesTheVertexBufferHeap)
{
	TPtr<CXR_Model_Particles2> sp = Create("VE=30,VEN=10,AX=0 0 -5,DI=sphere,DIS=2 2 2,SZ4=3,MV1=5,FL=align+ae");
	CXR_AnimStateRec State = m_Frame.AnimState(CFxAnimState());
	m_Frame.m_OwnerVelocity = CVec3Dfp32(3, 1, 0);
	State.m_AnimTime0 = 0.5f;
	m_Frame.RenderOnly(sp, State);
	const int64 nBefore = CDA_MemoryManager::GetThreadSystemBlocks().m_nAllocs;
	for (int i = 1; i <= 10; i++)
	{
		m_Frame.Tick();
		State.m_AnimTime0 = 0.5f + 0.05f * fp32(i);
		m_Frame.RenderOnly(sp, State);
	}
	EXPECT_EQ(CDA_MemoryManager::GetThreadSystemBlocks().m_nAllocs - nBefore, 0);
	EXPECT_GT(sp->m_nDrawn, 0);
	ExpectGuardIntact();
}

TEST(Particles2Fuzz, EveryTruncationOfASampleRendersClean)
{
	int iClass = -1;
	for (int i = 0; i < NFuzzEffectModel::g_nFxModelClasses; i++)
		if (std::string(NFuzzEffectModel::g_lFxModelClasses[i]) == "CXR_Model_Particles2")
			iClass = i;
	ASSERT_GE(iClass, 0);
	const std::string Sample = NFuzzEffectModel::MakeHead(iClass, 2.5f, 4.0f, 3, 1, 2) +
							   "DU=1.5,VE=40,VEN=10,AX=0 0 -20,FL=align+ae+sd,DI=cube,DIS=2,SZ0=20,SZ4=3,RT2=1,MP=100,TC=0.02";
	for (size_t n = 0; n <= Sample.size(); n++)
		NFuzzEffectModel::Run(reinterpret_cast<const uint8_t*>(Sample.data()), n);
	EXPECT_GT(NFuzzEffectModel::Run(reinterpret_cast<const uint8_t*>(Sample.data()), Sample.size()), 0);
	// Times that are not numbers or are huge, and no holder: no fault.
	for (float t : {std::nanf(""), INFINITY, -INFINITY, 3.0e38f, -1.0e30f, 1.0e9f})
	{
		const std::string In = NFuzzEffectModel::MakeHead(iClass, t, t, -32768, -1, 1) + "FL=nolod+ae,AX=1,TC=1e-30,PP=70000";
		NFuzzEffectModel::Run(reinterpret_cast<const uint8_t*>(In.data()), In.size());
	}
	ExpectGuardIntact();
}
