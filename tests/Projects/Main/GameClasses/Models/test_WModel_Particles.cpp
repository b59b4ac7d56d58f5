// The data-driven particle model on the effect bench: created by name from creation
// text, rendered on the bench's owner, its chained buffers and the shared workspace
// read back. Expected values come from the model's documented laws, not from the code.
#include "FxFrame.h"
#include "MMathBox.h"
#include "ModelHistory.h"
#include "ParticleTestSupport.h"
#include "SinRandTable.h"
#include "WModel_Particles.h"
#include "XRUtil.h"
#include "fuzz_EffectModel.h"

#include "MDA_MemoryManager.h"
#include "MMisc.h"
#include "MRTC_Misc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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
bool Traced(const char* _pText)
{
	for (const std::string& s : g_lTrace)
		if (s.find(_pText) != std::string::npos)
			return true;
	return false;
}

void ExpectGuardIntact()
{
	ASSERT_NE(CXR_Model_Particles::ms_pBlitArea, nullptr);
	for (int i = 0; i < PARTICLES_GUARDWORDS; i++)
		EXPECT_EQ(uint32(CXR_Model_Particles::ms_pBlitArea->m_lGuard[i]), 0xFDFDFDFDu);
}

bool Near(const CVec3Dfp32& _a, const CVec3Dfp32& _b, fp32 _Eps = 1e-3f)
{
	return std::fabs(_a.x - _b.x) <= _Eps && std::fabs(_a.y - _b.y) <= _Eps && std::fabs(_a.z - _b.z) <= _Eps;
}

CParticleBatchContext& Context()
{
	return *CXR_Model_Particles::ms_pContext;
}
BlitArea& Workspace()
{
	return *CXR_Model_Particles::ms_pBlitArea;
}

class CDataParticlesTest : public ::testing::Test
{
public:
	CFxFrame m_Frame;

	CDataParticlesTest()
	{
		// Distances as they are: no field-of-view factor.
		m_Frame.m_Engine.SetFrameVar(XR_ENGINE_FOVFACTOR, 1.0f);
		// Looking along +z at the owner from 100 units away.
		PlaceCamera(0, 0, -100);
	}
	TPtr<CXR_Model_Particles> Create(const char* _pKeys)
	{
		TPtr<CXR_Model> sp = CFxFrame::CreateModel("CXR_Model_Particles", _pKeys);
		return TPtr<CXR_Model_Particles>(dynamic_cast<CXR_Model_Particles*>(sp.Get()));
	}
	// One frame; the buffers of the drawn chain, newest first.
	std::vector<const CXR_VertexBuffer*> Render(CXR_Model_Particles* _pModel, fp32 _Time, int32 _FlagWord = 0,
		fp32 _EndTime = 0.0f)
	{
		CFxAnimState S;
		S.m_Time = _Time;
		S.m_EndTime = _EndTime;
		S.m_FlagWord = _FlagWord;
		m_Frame.Render(_pModel, S);
		ExpectGuardIntact();
		std::vector<const CXR_VertexBuffer*> l;
		for (const CXR_VertexBuffer* p = Context().m_pChain; p; p = p->m_pNextVB)
			l.push_back(p);
		return l;
	}
	void PlaceCamera(fp32 _x, fp32 _y, fp32 _z)
	{
		m_Frame.m_Camera.Unit();
		m_Frame.m_Camera.SetRow(3, CVec3Dfp32(_x, _y, _z));
	}
	void PlaceOwner(fp32 _x, fp32 _y, fp32 _z)
	{
		CMat4Dfp32 M;
		M.Unit();
		M.SetRow(3, CVec3Dfp32(_x, _y, _z));
		m_Frame.SetOwnerPos(M);
	}
	// The centre of every particle of the chain (quads or triangles).
	static std::vector<CVec3Dfp32> Centres(const std::vector<const CXR_VertexBuffer*>& _l, bool _bQuads)
	{
		std::vector<CVec3Dfp32> lP;
		for (const CXR_VertexBuffer* p : _l)
			for (int i = 0; i < p->m_nV / (_bQuads ? 4 : 3); i++)
			{
				const CVec3Dfp32* v = p->m_pV + (_bQuads ? 4 : 3) * i;
				lP.push_back(_bQuads ? (v[0] + v[1] + v[2] + v[3]) * 0.25f : (v[0] * 2.0f + v[1] + v[2]) * 0.25f);
			}
		return lP;
	}
	// Fills the batch with particles of the given numbers, all of age _Age.
	static void FillBatch(const std::vector<int32>& _liParticle, fp32 _Time, fp32 _Age)
	{
		Context().m_Count = int32(_liParticle.size());
		Context().m_Time = _Time;
		for (size_t i = 0; i < _liParticle.size(); i++)
		{
			Workspace().m_liParticle[i] = _liParticle[i];
			Workspace().m_lSeed[i] = int32(7 * i + 1);
			Workspace().m_lEmissionTime[i] = _Time - _Age;
			Workspace().m_lAge[i] = _Age;
		}
	}
};
} // namespace

// ----- class, keys and flags -----

TEST_F(CDataParticlesTest, CreatedByNameFromShortKeysOnly)
{
	TPtr<CXR_Model_Particles> sp = Create("");
	ASSERT_TRUE(sp);
	EXPECT_STREQ(sp->MRTC_ClassName(), "CXR_Model_Particles");
	EXPECT_EQ(sp->GetParam(10), 1);
	EXPECT_EQ(sp->GetParam(11), 1);
	EXPECT_EQ(sp->GetParam(3), 0);
	EXPECT_EQ(Create("FL=ct")->GetParam(10), 0);
	EXPECT_EQ(sp->m_MaxParticles, 500);
	EXPECT_FLOAT_EQ(sp->m_CellLength, 0.01f);
	EXPECT_FLOAT_EQ(sp->m_MaxLifetime, 3.0f);
	EXPECT_FLOAT_EQ(sp->m_HistoryStep, 0.2f);
	EXPECT_EQ(sp->m_SurfaceID, m_Frame.m_spSC->GetSurfaceID("DotParticle"));
	EXPECT_EQ(sp->m_Size.m_Mode, uint32(PARTICLECURVE_CONSTANT));
	EXPECT_EQ(sp->m_Alpha.m_Mode, uint32(PARTICLECURVE_LINEAR));
	EXPECT_FLOAT_EQ(sp->m_LengthScale, 0.01f);
	EXPECT_FLOAT_EQ(sp->m_EmitterVelocityFactor, -0.5f);
	// Defaults: full-sphere directions and a collapsed shape size; nothing else.
	EXPECT_EQ(sp->m_HasBits, uint8(PARTICLES_HAS_ANGLES | PARTICLES_HAS_SHAPESCALE | PARTICLES_HAS_ACTIVE));

	// Long names are not keys of this model.
	TPtr<CXR_Model_Particles> spLong = Create("DURATION=1,MAXPARTICLES=20,VELOCITY=50,SURFACE=FireBall01");
	EXPECT_FLOAT_EQ(spLong->m_Duration, 3.0f);
	EXPECT_EQ(spLong->m_MaxParticles, 500);
	EXPECT_EQ(spLong->m_HasBits & PARTICLES_HAS_VELOCITY, 0);
	EXPECT_EQ(spLong->m_SurfaceID, sp->m_SurfaceID);
	// Names that only resemble the curve keys are ignored too.
	TPtr<CXR_Model_Particles> spLike = Create("SX0=50,MA1=7,RX2=1,ST3=4,SZ5=50,MV9=1");
	const CParticleCurve* lLike[3] = {&spLike->m_Size, &spLike->m_Move, &spLike->m_Rot};
	const CParticleCurve* lDefault[3] = {&sp->m_Size, &sp->m_Move, &sp->m_Rot};
	for (int i = 0; i < 3; i++)
	{
		EXPECT_EQ(lLike[i]->m_StartLow, lDefault[i]->m_StartLow) << i;
		EXPECT_EQ(lLike[i]->m_StartHigh, lDefault[i]->m_StartHigh) << i;
		EXPECT_EQ(lLike[i]->m_EndLow, lDefault[i]->m_EndLow) << i;
		EXPECT_EQ(lLike[i]->m_EndHigh, lDefault[i]->m_EndHigh) << i;
	}
}

TEST_F(CDataParticlesTest, FlagWordsSurfacesCurvesAndShapes)
{
	const uint32 QuadsAlign = PARTICLES_QUADS | PARTICLES_ALIGN;
	EXPECT_EQ(Create("FL=quads+align")->m_Flags, QuadsAlign);
	// Creation text separates keys by commas: a comma list is a flag word of its own.
	EXPECT_EQ(CXR_Model_Particles::ParseFlags("qd,al"), QuadsAlign);
	EXPECT_EQ(CXR_Model_Particles::ParseFlags("quads+align"), QuadsAlign);
	EXPECT_EQ(Create("FL=8")->m_Flags, uint32(PARTICLES_QUADS));
	EXPECT_EQ(Create("FL=ae")->m_Flags, uint32(PARTICLES_AE | PARTICLES_ALIGN));
	EXPECT_EQ(Create("FL=asq")->m_Flags, uint32(PARTICLES_ASQ | PARTICLES_ALIGN));
	EXPECT_EQ(Create("FL=fe+smo")->m_Flags, uint32(PARTICLES_ERL | PARTICLES_SMO));
	EXPECT_EQ(Create("FL=erl+nccn")->m_Flags, uint32(PARTICLES_ERL | PARTICLES_NOCHANNELEDCOLORNOISE));

	m_Frame.AddSurface("Spark");
	TPtr<CXR_Model_Particles> spSu = Create("SU=Spark#3");
	EXPECT_EQ(spSu->m_SurfaceID, m_Frame.m_spSC->GetSurfaceID("Spark"));
	EXPECT_FLOAT_EQ(spSu->m_SurfacePriority, 3.0f);
	EXPECT_FLOAT_EQ(Create("SU=Spark")->m_SurfacePriority, 0.0f);
	EXPECT_EQ(Create("SU=Spark 2.5")->m_SurfaceID, spSu->m_SurfaceID);
	EXPECT_FLOAT_EQ(Create("SU=Spark 2.5")->m_SurfacePriority, 2.5f);

	// SZ0 alone: a random range between 20 and 10 at birth, 10 at the end.
	TPtr<CXR_Model_Particles> spSize = Create("SZ0=20");
	EXPECT_EQ(spSize->m_Size.m_Mode, uint32(PARTICLECURVE_RANDOM));
	EXPECT_FLOAT_EQ(spSize->m_Size.m_StartHigh, 10.0f);
	EXPECT_FLOAT_EQ(spSize->m_Size.m_EndLow, 10.0f);
	EXPECT_FLOAT_EQ(Create("MV4=5")->m_Move.m_NoiseFrequency, 0.5f);
	EXPECT_EQ(Create("AL0=0")->m_Alpha.m_Mode, uint32(PARTICLECURVE_ZERO));
	EXPECT_EQ(Create("AL0=0.5,AL1=0.5")->m_Alpha.m_Mode, uint32(PARTICLECURVE_CONSTANT));

	struct SShape
	{
		const char* m_pKeys;
		int m_Shape;
	};
	for (const SShape& S : {SShape{"DI=sphere", 2}, SShape{"DI=Cylinder", 4}, SShape{"DI=3", 3},
			 SShape{"DI=tetraid", 6}, SShape{"DI=blob", 255}})
		EXPECT_EQ(Create(S.m_pKeys)->m_Shape, S.m_Shape) << S.m_pKeys;

	TPtr<CXR_Model_Particles> spDerived = Create("DIS=0.1,DR=10 20 30,LS=50,SMT=2,FI=0.5,SD=1,DU=2,DUN=1,CON=0 0 0 1,LO=0 0 1");
	EXPECT_TRUE(Near(spDerived->m_ShapeSize, CVec3Dfp32(1, 1, 1), 1e-6f));
	EXPECT_TRUE(Near(spDerived->m_Spin, CVec3Dfp32(1, 2, 3), 1e-6f));
	EXPECT_FLOAT_EQ(spDerived->m_LengthScale, 0.5f);
	EXPECT_FLOAT_EQ(spDerived->m_EmitterVelocityFactor, -49.5f);
	EXPECT_FLOAT_EQ(spDerived->m_StopMotionTimeRecp, 0.5f);
	EXPECT_FLOAT_EQ(spDerived->m_EffectFadeInSpan, 1.0f);
	EXPECT_FLOAT_EQ(spDerived->m_SlowdownS1Recp, 0.5f);
	EXPECT_FLOAT_EQ(spDerived->m_MaxLifetime, 2.5f);
	EXPECT_EQ(spDerived->m_HasBits & (PARTICLES_HAS_SHAPESCALE | PARTICLES_HAS_COLORNOISE | PARTICLES_HAS_LOCALOFFSET),
		PARTICLES_HAS_COLORNOISE | PARTICLES_HAS_LOCALOFFSET);
	EXPECT_EQ(Create("SPA=0,SPB=0")->m_HasBits & PARTICLES_HAS_ANGLES, 0);
	EXPECT_EQ(Create("SPA=0,SPB=0,DOFB=1")->m_HasBits & PARTICLES_HAS_ANGLES, PARTICLES_HAS_ANGLES);
	EXPECT_EQ(Create("AXN=0 0 1")->m_HasBits & PARTICLES_HAS_ACCELERATION, PARTICLES_HAS_ACCELERATION);
	EXPECT_EQ(Create("OFN=1")->m_HasBits & PARTICLES_HAS_OFFSET, PARTICLES_HAS_OFFSET);

	// The instance: a plain CModelData under "nohistory", else a history of the step.
	TPtr<CXR_ModelInstance> spData = Create("FL=nohistory")->CreateModelInstance();
	ASSERT_TRUE(spData);
	EXPECT_EQ(dynamic_cast<CModelHistory2*>(spData.Get()), nullptr);
	EXPECT_NE(dynamic_cast<CModelData*>(spData.Get()), nullptr);
	TPtr<CXR_ModelInstance> spHist = Create("DU=1.5,TS=2")->CreateModelInstance();
	CModelHistory2* pH = dynamic_cast<CModelHistory2*>(spHist.Get());
	ASSERT_NE(pH, nullptr);
	EXPECT_FLOAT_EQ(pH->m_HistoryStep, 0.1f);
	EXPECT_FLOAT_EQ(pH->m_SecondValue, 2.0f);
}

TEST_F(CDataParticlesTest, ValuesThatWouldHangOrOverflowAFrameAreRefused)
{
	m_Frame.m_lConsole.clear();
	auto Warnings = [&]() {
		int n = 0;
		for (const std::string& s : m_Frame.m_lConsole)
			if (s.find("WARNING: (CXR_Model_Particles) ") != std::string::npos && s.find("refused") != std::string::npos)
				n++;
		m_Frame.m_lConsole.clear();
		return n;
	};
	// Keys with sound values, a surface with and without its number: no warning.
	m_Frame.AddSurface("Spark");
	Create("SU=Spark#3,DU=2,LO=1 2 3,CO=1 2 3 4,TC=0.5,TS=2,MP=16383");
	Create("SU=Spark");
	EXPECT_EQ(Warnings(), 0);

	TPtr<CXR_Model_Particles> sp = Create("TC=0,TS=0,MP=99999");
	EXPECT_FLOAT_EQ(sp->m_CellLength, 0.01f);
	EXPECT_FLOAT_EQ(sp->m_TimeScale, 1.0f);
	EXPECT_EQ(sp->m_MaxParticles, 16383);
	EXPECT_EQ(Create("MP=-4")->m_MaxParticles, 0);
	EXPECT_FLOAT_EQ(Create("TC=-1")->m_CellLength, 0.01f);
	EXPECT_EQ(Warnings(), 5);
	// Numbers past the float range keep the value before, each with its warning.
	TPtr<CXR_Model_Particles> spHuge = Create("DU=1e39,LO=1e39,CO=1e39,SU=Spark#1e39");
	EXPECT_EQ(Warnings(), 4);
	EXPECT_FLOAT_EQ(spHuge->m_Duration, 3.0f);
	EXPECT_TRUE(Near(spHuge->m_LocalOffset, CVec3Dfp32(0, 0, 0), 0.0f));
	for (int i = 0; i < 4; i++)
		EXPECT_FLOAT_EQ(spHuge->m_lColor[i], 255.0f) << i;
	EXPECT_EQ(spHuge->m_SurfaceID, m_Frame.m_spSC->GetSurfaceID("Spark"));
	EXPECT_FLOAT_EQ(spHuge->m_SurfacePriority, 0.0f);

	// Cells x particles per cell stay within the cap.
	TPtr<CXR_Model_Particles> spMany = Create("PP=1000,MP=16383,FL=nohistory+nolod");
	Render(spMany, 2.0f);
	EXPECT_EQ(Context().m_nCells, 65);
	EXPECT_LE(Context().m_Total, 16383);
	TPtr<CXR_Model_Particles> spCapped = Create("PP=100000,FL=nohistory");
	Render(spCapped, 2.0f);
	EXPECT_EQ(Context().m_nCells, 0);
	EXPECT_EQ(Context().m_pChain, nullptr);
}

// ----- emission and the first stages -----

TEST_F(CDataParticlesTest, CellsFollowTheTimeAndTheConversionRule)
{
	struct SCase
	{
		fp32 m_x;
		int32 m_i;
	};
	for (const SCase& c : {SCase{3.0f, 2}, SCase{4.0f, 4}, SCase{2.7f, 2}, SCase{0.4f, 0}, SCase{-3.0f, -2},
			 SCase{-2.5f, -2}})
		EXPECT_EQ(CXR_Model_Particles::ConvertToInt(c.m_x), c.m_i) << c.m_x;

	// At time 0 only cell 0 exists, and its particles born after 0 are unborn.
	TPtr<CXR_Model_Particles> sp = Create("PP=5,FL=nolod+nohistory");
	std::vector<const CXR_VertexBuffer*> l = Render(sp, 0.0f);
	EXPECT_EQ(Context().m_iCurrentCell, 0);
	EXPECT_EQ(Context().m_nCells, 1);
	int nBornAtZero = 0;
	for (int k = 0; k < 5; k++)
		nBornAtZero += (MFloat_GetRand(100 * k) == 0.0f);
	EXPECT_EQ(Context().m_Total, nBornAtZero);
	if (nBornAtZero == 0)
	{
		EXPECT_TRUE(l.empty()); // a batch emptied in the setup adds no buffer
	}
	// Without the spread inside the cell all five are born at 0 and live.
	Render(Create("PP=5,TCS=0,FL=nolod+nohistory"), 0.0f);
	EXPECT_EQ(Context().m_Total, 5);
	// Later: the lifetime limits the cells.
	Render(sp, 1.0f);
	EXPECT_EQ(Context().m_nCells, 101);
	Render(sp, 10.0f);
	EXPECT_EQ(Context().m_nCells, 301); // 1000 - 300 .. 1000
	Render(Create("DU=2.995,FL=nolod+nohistory"), 10.0f);
	EXPECT_EQ(Context().m_nCells, 300); // the conversion of 299.5 is 299

	// Emission times come from the seed c + seed base (the anim state's 16-bit id,
	// sign-extended): cells 0..2 of 10 s at 25 s, those born after 25 s unborn.
	for (int16 Seed : {int16(-2), int16(40)})
	{
		CFxAnimState S;
		S.m_Time = 25.0f;
		S.m_Seed = Seed;
		m_Frame.Render(Create("TC=10,DU=30,FL=nolod+nohistory"), S);
		std::vector<fp32> lExpected, lGot;
		for (int c = 0; c < 3; c++)
		{
			const fp32 e = MFloat_GetRand(c + Seed) * 10.0f + 10.0f * fp32(c);
			if (e <= 25.0f)
				lExpected.push_back(e);
		}
		for (int i = 0; i < Context().m_Count; i++)
			lGot.push_back(Workspace().m_lEmissionTime[i]);
		std::sort(lExpected.begin(), lExpected.end());
		std::sort(lGot.begin(), lGot.end());
		ASSERT_EQ(lGot.size(), lExpected.size()) << Seed;
		for (size_t i = 0; i < lGot.size(); i++)
			EXPECT_FLOAT_EQ(lGot[i], lExpected[i]) << Seed;
	}
}

TEST_F(CDataParticlesTest, TheBudgetCutsTheFrameAndSetsTheOverflow)
{
	TPtr<CXR_Model_Particles> sp = Create("MP=500,PP=2,FL=nolod+nohistory+showoverflow");
	std::vector<const CXR_VertexBuffer*> l = Render(sp, 5.0f);
	EXPECT_EQ(Context().m_Total, 500);
	EXPECT_TRUE(Context().m_bOverflow);
	int nV = 0;
	for (const CXR_VertexBuffer* p : l)
		nV += p->m_nV;
	EXPECT_EQ(nV, 3 * 500);
	// Drawn with surface 0 under "showoverflow".
	std::vector<CFxQueued> Q = m_Frame.Queued();
	ASSERT_FALSE(Q.empty());
	EXPECT_EQ(Q[0].m_SurfaceID, 0);

	// Below the budget: no overflow, the SU surface.
	TPtr<CXR_Model_Particles> spFew = Create("MP=700,PP=2,FL=nolod+nohistory+showoverflow");
	Render(spFew, 5.0f);
	EXPECT_GT(Context().m_Total, 590);
	EXPECT_FALSE(Context().m_bOverflow);
	Q = m_Frame.Queued();
	ASSERT_FALSE(Q.empty());
	EXPECT_EQ(Q[0].m_Surface, "DotParticle");
}

TEST_F(CDataParticlesTest, EmissionProbabilityAndEmissionStop)
{
	int nAll = 0, nHalf = 0, nNone = 0;
	Render(Create("FL=nolod+nohistory"), 3.0f);
	nAll = Context().m_Total;
	Render(Create("EP=1.0,FL=nolod+nohistory"), 3.0f);
	EXPECT_EQ(Context().m_Total, nAll);
	Render(Create("EP=0.5,FL=nolod+nohistory"), 3.0f);
	nHalf = Context().m_Total;
	EXPECT_LT(nHalf, nAll);
	EXPECT_GT(nHalf, 0);

	// EP 0 keeps only emission times whose noise value is 0: checked on a batch of
	// emission times whose noise is known.
	TPtr<CXR_Model_Particles> spNone = Create("EP=0,AL1=1,FL=nolod+nohistory");
	Render(spNone, 3.0f);
	nNone = Context().m_Total;
	EXPECT_LT(nNone, nHalf);
	const CSinRandTable& N = CSinRandTable::GetShared();
	std::vector<int32> lIDs;
	for (int i = 0; i < 64; i++)
		lIDs.push_back(i);
	FillBatch(lIDs, 3.0f, 0.5f);
	int nKept = 0;
	for (int i = 0; i < 64; i++)
	{
		const fp32 e = 0.037f * fp32(i);
		Workspace().m_lEmissionTime[i] = e;
		const fp32 v = ((N.GetRand(0.6f * e) - 0.5f) * 0.5f + (N.GetRand(1.5f * e) - 0.5f) * 0.25f +
						   (N.GetRand(2.1f * e) - 0.5f) * 0.125f) * 1.3714286f + 0.5f;
		nKept += (v <= 0.0f);
	}
	spNone->Generate_StandardSetup();
	EXPECT_EQ(Context().m_Count, nKept);
	Context().m_Count = 0;

	// ES 2: only emission times up to 2; the effect ends at 2 + 3.
	TPtr<CXR_Model_Particles> spStop = Create("ES=2,TCS=0,FL=nolod+nohistory");
	Render(spStop, 3.0f);
	EXPECT_EQ(Context().m_Total, 201);
	EXPECT_FALSE(Render(spStop, 5.0f).empty());
	EXPECT_EQ(spStop->GetParam(11), 1);
	EXPECT_TRUE(Render(spStop, 5.01f).empty());
	EXPECT_EQ(spStop->GetParam(11), 0);
	EXPECT_FALSE(Render(spStop, 4.0f).empty());
	EXPECT_EQ(spStop->GetParam(11), 1);
}

TEST_F(CDataParticlesTest, LODClassesAndLifeFractions)
{
	TPtr<CXR_Model_Particles> sp = Create("AL0=1,AL1=1,FI=1");
	CParticleBatchContext& C = Context();
	const fp32 lFactor[5] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
	for (int k = 0; k < 5; k++)
		C.m_lLODFactor[k] = lFactor[k];
	C.m_Fade = 1.0f;
	// Number -> class: the lowest set bit of bits 0-3, else 4.
	const std::vector<int32> lIDs = {1, 2, 4, 8, 24, 32, 16, 7};
	const int lClass[8] = {0, 1, 2, 3, 3, 4, 4, 0};
	FillBatch(lIDs, 2.0f, 1.5f);
	sp->Generate_StandardSetup();
	ASSERT_EQ(C.m_Count, 8);
	for (int i = 0; i < 8; i++)
	{
		EXPECT_FLOAT_EQ(Workspace().m_lAlpha[i], lFactor[lClass[i]]) << lIDs[i];
		EXPECT_NEAR(Workspace().m_lLife[i], 0.5f, 1e-3f);
	}
	// A removal moves the last particle, with its number, into the hole: its class
	// still decides its alpha.
	const std::vector<int32> lMoved = {1, 2, 4, 8, 24, 32, 7, 16};
	FillBatch(lMoved, 2.0f, 1.5f);
	Workspace().m_lAge[0] = -0.1f;
	sp->Generate_StandardSetup();
	ASSERT_EQ(C.m_Count, 7);
	std::vector<int32> lLeft;
	for (int i = 0; i < 7; i++)
	{
		const int32 j = Workspace().m_liParticle[i];
		lLeft.push_back(j);
		const int k = (j & 1) ? 0 : (j & 2) ? 1 : (j & 4) ? 2 : (j & 8) ? 3 : 4;
		EXPECT_FLOAT_EQ(Workspace().m_lAlpha[i], lFactor[k]) << j;
	}
	std::sort(lLeft.begin(), lLeft.end());
	EXPECT_EQ(lLeft, (std::vector<int32>{2, 4, 7, 8, 16, 24, 32}));
	// Removed by the alpha curve (1 - 2 f, gone from half the life on): the particle
	// moved into the hole keeps its own alpha and life.
	TPtr<CXR_Model_Particles> spHalf = Create("AL0=1,AL1=-1,FL=nolod");
	FillBatch({16, 32, 48, 64}, 2.0f, 0.3f);
	Workspace().m_lAge[0] = 2.0f;
	spHalf->Generate_StandardSetup();
	ASSERT_EQ(C.m_Count, 3);
	for (int i = 0; i < 3; i++)
	{
		EXPECT_NEAR(Workspace().m_lAlpha[i], 0.8f, 1e-4f) << i;
		EXPECT_NEAR(Workspace().m_lLife[i], 0.1f, 1e-4f) << i;
	}

	// Fading in over FI: at a quarter of it, a quarter of the alpha.
	FillBatch({16}, 2.0f, 0.25f);
	sp->Generate_StandardSetup();
	ASSERT_EQ(C.m_Count, 1);
	EXPECT_NEAR(Workspace().m_lAlpha[0], 0.5f * 0.25f, 1e-6f);
	// Older than the lifetime, or unborn: removed.
	FillBatch({1, 2}, 2.0f, 3.5f);
	Workspace().m_lAge[1] = -0.1f;
	sp->Generate_StandardSetup();
	EXPECT_EQ(C.m_Count, 0);
	for (int k = 0; k < 5; k++)
		C.m_lLODFactor[k] = 1.0f;
}

TEST_F(CDataParticlesTest, HistoryFlagsFollowTheOwnersWord)
{
	// Straight out along x at 100 units per second from a still emitter at the origin.
	const char* pKeys = "VE=100,SPA=0,SPB=0,DU=3,FL=hflags+nolod";
	TPtr<CXR_Model_Particles> sp = Create(pKeys);
	for (int i = 0; i <= 20; i++)
		Render(sp, 0.05f * fp32(i), 0);
	EXPECT_EQ(Context().m_Total, 0);
	std::vector<const CXR_VertexBuffer*> l;
	for (int i = 21; i <= 50; i++)
		l = Render(sp, 0.05f * fp32(i), 1);
	// At 2.5 s: only the particles born after the word turned on at 1.0 s draw.
	const std::vector<CVec3Dfp32> lP = Centres(l, false);
	ASSERT_GT(lP.size(), 100u);
	for (const CVec3Dfp32& P : lP)
		EXPECT_LE(P.x, 100.0f * 1.5f + 0.5f);

	// "ihflags": the opposite (the switch is seen at the history's step of 0.2 s).
	m_Frame.Holder() = TPtr<CReferenceCount>();
	TPtr<CXR_Model_Particles> spInv = Create("VE=100,SPA=0,SPB=0,DU=3,FL=ihflags+nolod");
	for (int i = 0; i <= 20; i++)
		Render(spInv, 0.05f * fp32(i), 0);
	for (int i = 21; i <= 50; i++)
		l = Render(spInv, 0.05f * fp32(i), 1);
	for (const CVec3Dfp32& P : Centres(l, false))
		EXPECT_GE(P.x, 100.0f * 1.25f);
	EXPECT_FALSE(l.empty());
}

// ----- motion -----

TEST_F(CDataParticlesTest, DefaultParticlesStayWhereTheEmitterWasAtTheirBirth)
{
	PlaceCamera(0, 0, -100);
	PlaceOwner(0, 10, 20);
	m_Frame.m_OwnerVelocity = CVec3Dfp32(2, 0, 0); // 40 units per second along x
	TPtr<CXR_Model_Particles> sp = Create("AL1=1,FL=nolod");
	std::vector<const CXR_VertexBuffer*> l;
	for (int i = 0; i <= 20; i++)
	{
		m_Frame.TickTo(0.05f * fp32(i));
		l = Render(sp, 0.05f * fp32(i));
	}
	const std::vector<CVec3Dfp32> lP = Centres(l, false);
	ASSERT_GE(lP.size(), 95u);
	fp32 MinX = 1e9f, MaxX = -1e9f;
	for (const CVec3Dfp32& P : lP)
	{
		EXPECT_NEAR(P.y, 10.0f, 1e-3f);
		EXPECT_NEAR(P.z, 20.0f, 1e-3f);
		MinX = (P.x < MinX) ? P.x : MinX;
		MaxX = (P.x > MaxX) ? P.x : MaxX;
	}
	// Strung out along the owner's path over the second.
	EXPECT_LT(MinX, 2.5f);
	EXPECT_GT(MaxX, 37.5f);
	EXPECT_LE(MaxX, 40.0f + 1e-3f);
}

TEST_F(CDataParticlesTest, OffsetAndSpeedLaws)
{
	// OF 10: on a sphere of radius 10 around the emitter, for good.
	PlaceOwner(5, 6, 7);
	for (fp32 t : {0.5f, 2.0f})
	{
		std::vector<const CXR_VertexBuffer*> l = Render(Create("OF=10,FL=nohistory+nolod"), t);
		const std::vector<CVec3Dfp32> lP = Centres(l, false);
		ASSERT_FALSE(lP.empty());
		for (const CVec3Dfp32& P : lP)
			EXPECT_NEAR((P - CVec3Dfp32(5, 6, 7)).Length(), 10.0f, 2e-3f);
	}
	PlaceOwner(0, 0, 0);

	// One particle born at 10 s (cell 1 of 10 s) leaving along x.
	struct SCase
	{
		const char* m_pKeys;
		fp32 m_Age;
		fp32 m_x;
	};
	const SCase lCases[] = {
		// "stopmotion", SMT 2: 100 (age - age^2 / 4) up to age 2, then 100.
		{"VE=100,SMT=2,FL=stopmotion", 1.0f, 75.0f},
		{"VE=100,SMT=2,FL=stopmotion", 2.0f, 100.0f},
		{"VE=100,SMT=2,FL=stopmotion", 3.5f, 100.0f},
		// SMT 0: no movement.
		{"VE=100,FL=stopmotion", 1.0f, 0.0f},
		// "slowdown" with SD 1 over a life of 4: 100 (f - f^2 / 2).
		{"VE=100,SD=1,FL=slowdown", 1.0f, 100.0f * (0.25f - 0.03125f)},
		{"VE=100,SD=1,FL=slowdown", 4.0f, 50.0f},
		// SD 0: distance v f.
		{"VE=100,FL=slowdown", 2.0f, 50.0f},
		// Plain: speed x age, after the offset.
		{"VE=100,OF=5", 1.5f, 155.0f},
	};
	for (const SCase& c : lCases)
	{
		std::string K = c.m_pKeys;
		std::string Flags = "nohistory+nolod";
		const size_t iFL = K.find("FL=");
		if (iFL != std::string::npos)
		{
			Flags += "+" + K.substr(iFL + 3);
			K = K.substr(0, iFL ? iFL - 1 : 0);
		}
		TPtr<CXR_Model_Particles> sp = Create((K + ",SPA=0,SPB=0,DU=4,TC=10,TCS=0,FL=" + Flags).c_str());
		const std::vector<CVec3Dfp32> lP = Centres(Render(sp, 10.0f + c.m_Age), false);
		ASSERT_EQ(lP.size(), 1u) << c.m_pKeys;
		EXPECT_NEAR(lP[0].x, c.m_x, 0.05f) << c.m_pKeys << " age " << c.m_Age;
		EXPECT_NEAR(lP[0].y, 0.0f, 1e-3f);
	}

	// "slowdown" at age 0: it has not moved and its speed is 0, not 0 / 0.
	TPtr<CXR_Model_Particles> spBirth = Create("VE=100,SD=1,SPA=0,SPB=0,TC=5,TCS=0,FL=slowdown+nohistory+nolod");
	std::vector<const CXR_VertexBuffer*> l = Render(spBirth, 10.0f);
	ASSERT_EQ(Context().m_Total, 1);
	EXPECT_EQ(Workspace().m_lVelocity[0].k[0], 0.0f);
	for (int v = 0; v < 3; v++)
		EXPECT_TRUE(std::isfinite(l[0]->m_pV[v].x) && std::isfinite(l[0]->m_pV[v].y));
}

TEST_F(CDataParticlesTest, DirectionDriftAndShapes)
{
	// DOFA 0.5: half a turn per second of emission time; births 0, 1 and 2 at 2.5 s.
	TPtr<CXR_Model_Particles> sp = Create("DOFA=0.5,SPA=0,SPB=0,VE=10,DU=5,TC=1,TCS=0,FL=nohistory+nolod");
	std::vector<CVec3Dfp32> lP = Centres(Render(sp, 2.5f), false);
	ASSERT_EQ(lP.size(), 3u);
	std::sort(lP.begin(), lP.end(), [](const CVec3Dfp32& _a, const CVec3Dfp32& _b) { return _a.x < _b.x; });
	// Age 1.5 (born at 1) went -x; ages 0.5 and 2.5 went +x.
	EXPECT_TRUE(Near(lP[0], CVec3Dfp32(-15, 0, 0), 0.01f));
	EXPECT_TRUE(Near(lP[1], CVec3Dfp32(5, 0, 0), 0.01f));
	EXPECT_TRUE(Near(lP[2], CVec3Dfp32(25, 0, 0), 0.01f));

	// A hollow cube: one coordinate at +-0.5 of every point.
	TPtr<CXR_Model_Particles> spCube = Create("DI=cube,HO=1");
	int nFaces[6] = {};
	for (int32 s = 0; s < 512; s += 3)
	{
		CVec3Dfp32 P;
		int32 Seed = s;
		spCube->GetDistributedPoint(P, Seed);
		EXPECT_EQ(Seed, s + 3);
		int nOnFace = 0;
		for (int k = 0; k < 3; k++)
		{
			EXPECT_LE(std::fabs(P.k[k]), 0.5f);
			if (std::fabs(P.k[k]) == 0.5f)
			{
				nOnFace++;
				nFaces[2 * k + (P.k[k] < 0)]++;
			}
		}
		EXPECT_GE(nOnFace, 1);
	}
	for (int f = 0; f < 6; f++)
		EXPECT_GT(nFaces[f], 5) << f;

	// Solid shapes stay inside their extent; tubes and sphere surfaces on it.
	struct SShape
	{
		const char* m_pKeys;
		fp32 m_Radius; // the xy radius (sphere: the 3D radius) of every point; -1 inside
	};
	for (const SShape& S : {SShape{"DI=sphere,HO=1", 0.5f}, SShape{"DI=tube", 0.5f}, SShape{"DI=sphere", -1.0f},
			 SShape{"DI=cylinder", -1.0f}, SShape{"DI=cylinder,HO=1", -1.0f}})
	{
		TPtr<CXR_Model_Particles> spS = Create(S.m_pKeys);
		for (int32 s = 0; s < 512; s += 5)
		{
			CVec3Dfp32 P;
			int32 Seed = s;
			spS->GetDistributedPoint(P, Seed);
			const bool bSphere = strstr(S.m_pKeys, "sphere") != nullptr;
			const fp32 r = bSphere ? P.Length() : std::sqrt(P.x * P.x + P.y * P.y);
			if (S.m_Radius > 0.0f)
				EXPECT_NEAR(r, S.m_Radius, 1e-3f) << S.m_pKeys;
			else
				EXPECT_LE(r, 0.5f + 1e-3f) << S.m_pKeys;
			EXPECT_LE(std::fabs(P.z), 0.5f + 1e-6f) << S.m_pKeys;
		}
	}

	// "primcenter" on a hollow sphere of size 1: (p, 1) normalised, about 0.447 long.
	TPtr<CXR_Model_Particles> spPrim = Create("DI=sphere,HO=1,DIS=0.1,FL=primcenter");
	FillBatch({1, 2, 3, 4}, 1.0f, 0.5f);
	uint32 State = 0;
	spPrim->Generate_Distribution(State);
	EXPECT_EQ(State, uint32(CXR_Model_Particles::BATCH_POSITION));
	for (int i = 0; i < 4; i++)
	{
		const CVec4Dfp32& D = Workspace().m_lDirection[i];
		EXPECT_NEAR(std::sqrt(D.k[0] * D.k[0] + D.k[1] * D.k[1] + D.k[2] * D.k[2]), 0.5f / std::sqrt(1.25f), 1e-3f);
	}
	Context().m_Count = 0;

	// Shapes without a generator give the centre, whatever the batch before left.
	PlaceOwner(3, 4, 5);
	Render(Create("DI=cube,DIS=10,SPA=0,SPB=0,FL=nohistory+nolod"), 1.0f);
	for (const char* pKeys : {"DI=tetraid,DIS=10,SPA=0,SPB=0,FL=nohistory+nolod", "DI=9,DIS=10,FL=nohistory+nolod",
			 "DI=pyramid,DIS=10,FL=nohistory+nolod"})
	{
		lP = Centres(Render(Create(pKeys), 1.0f), false);
		ASSERT_GT(lP.size(), 90u) << pKeys;
		for (const CVec3Dfp32& P : lP)
			EXPECT_TRUE(Near(P, CVec3Dfp32(3, 4, 5))) << pKeys;
	}
}

TEST_F(CDataParticlesTest, AccelerationOffsetsAndRotationsOfTheEmitterFrame)
{
	// The owner at (1, 2, 3), turned a quarter about x (its z axis along world -y) or
	// about z (its x axis along world y); one particle born at 10 s.
	struct SCase
	{
		int m_iAxis; // turned about: 0 x, 2 z
		const char* m_pKeys;
		fp32 m_Time;
		CVec3Dfp32 m_Pos;
	};
	const SCase lCases[] = {
		// The pull AX x age^2 (age 2) in world space whatever the rotation, or turning
		// with the emitter under "localaxx".
		{0, "AX=0 0 -10,DU=4,FL=nohistory+nolod", 12.0f, CVec3Dfp32(1, 2, 3 - 40)},
		{0, "AX=0 0 -10,DU=4,FL=nohistory+nolod+localaxx", 12.0f, CVec3Dfp32(1, 2 + 40, 3)},
		{0, "AX=0 0 -10,DU=4,FL=nolod", 12.0f, CVec3Dfp32(1, 2, 3 - 40)}, // through the history
		{0, "AX=0 0 -10,VE=5,SPA=0,SPB=0,DU=4,FL=nohistory+nolod", 12.0f, CVec3Dfp32(1 + 10, 2, 3 - 40)},
		// The local offset turns with the emitter, unless "worldrot" drops its rotation.
		{2, "LO=10 0 0,SPA=0,SPB=0,FL=nohistory+nolod", 12.5f, CVec3Dfp32(1, 12, 3)},
		{2, "LO=10 0 0,SPA=0,SPB=0,FL=nohistory+nolod+worldrot", 12.5f, CVec3Dfp32(11, 2, 3)},
		// Spins (DR x 0.1 turns per second) at effect time 12.5: about x the offset
		// along x stays; 0.04 turns per second about z make half a turn.
		{2, "LO=10 0 0,DR=2.5 0 0,SPA=0,SPB=0,FL=nohistory+nolod+worldrot", 12.5f, CVec3Dfp32(11, 2, 3)},
		{2, "LO=10 0 0,DR=0 0 0.4,SPA=0,SPB=0,FL=nohistory+nolod+worldrot", 12.5f, CVec3Dfp32(-9, 2, 3)},
		// Through the history: the sample at the birth carries the same rules.
		{2, "LO=10 0 0,SPA=0,SPB=0,FL=nolod+worldrot", 12.5f, CVec3Dfp32(11, 2, 3)},
	};
	for (const SCase& c : lCases)
	{
		const int i = (c.m_iAxis == 0) ? 1 : 0, j = i + 1;
		CMat4Dfp32 Owner;
		Owner.Unit();
		Owner.k[i][i] = 0;
		Owner.k[i][j] = 1;
		Owner.k[j][i] = -1;
		Owner.k[j][j] = 0;
		Owner.SetRow(3, CVec3Dfp32(1, 2, 3));
		m_Frame.SetOwnerPos(Owner);
		const std::string Keys = std::string(c.m_pKeys) + ",TC=10,TCS=0";
		const std::vector<CVec3Dfp32> lP = Centres(Render(Create(Keys.c_str()), c.m_Time), false);
		ASSERT_EQ(lP.size(), 1u) << c.m_pKeys;
		EXPECT_TRUE(Near(lP[0], c.m_Pos, 0.01f)) << c.m_pKeys << ": " << lP[0].x << " " << lP[0].y << " " << lP[0].z;
		m_Frame.Holder() = TPtr<CReferenceCount>();
	}

	// The time hook of the history: (time + TO) x TS.
	TPtr<CXR_Model_Particles> sp = Create("TO=1,TS=2,FL=worldrot");
	CMat4Dfp32 M = m_Frame.OwnerPos();
	fp32 t = 0.5f;
	sp->AdjustTransform(M, t);
	EXPECT_FLOAT_EQ(t, 3.0f);
	EXPECT_TRUE(Near(M.GetRow(0), CVec3Dfp32(1, 0, 0), 0.0f));
	EXPECT_TRUE(Near(M.GetRow(3), CVec3Dfp32(1, 2, 3), 0.0f));
}

// ----- appearance -----

TEST_F(CDataParticlesTest, ColoursAndAlpha)
{
	std::vector<const CXR_VertexBuffer*> l = Render(Create("CO=255 0 0 128,FL=noclampcolors+nohistory"), 1.0f);
	ASSERT_FALSE(l.empty());
	for (const CXR_VertexBuffer* p : l)
		for (int i = 0; i < p->m_nV; i++)
			EXPECT_EQ(p->m_pCol[i].m_Pixel, 0xFFFFFFFFu);

	// Alpha 128 at an alpha factor of 0.5: 64.
	l = Render(Create("CO=255 255 255 128,AL0=0.5,AL1=0.5,FL=nohistory+nolod"), 1.0f);
	ASSERT_FALSE(l.empty());
	for (const CXR_VertexBuffer* p : l)
		for (int i = 0; i < p->m_nV; i++)
			EXPECT_EQ(p->m_pCol[i].m_Pixel, 0x40FFFFFFu);

	// Noise per channel, or one draw for all four.
	for (const char* pFlags : {"", "+nccn"})
	{
		const std::string Keys = std::string("CO=128 128 128 128,CON=100 100 100 0,AL1=1,FL=nohistory+nolod") + pFlags;
		l = Render(Create(Keys.c_str()), 1.0f);
		int nGrey = 0, n = 0;
		for (const CXR_VertexBuffer* p : l)
			for (int i = 0; i < p->m_nV; i += 3)
			{
				const uint32 c = p->m_pCol[i].m_Pixel;
				const int r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
				EXPECT_GE(r, 77);
				EXPECT_LE(r, 179);
				EXPECT_EQ(c >> 24, 128u);
				nGrey += (r == g && g == b);
				n++;
			}
		if (*pFlags)
			EXPECT_EQ(nGrey, n);
		else
			EXPECT_LT(nGrey, n / 4);
	}
}

TEST_F(CDataParticlesTest, AlignedQuadsStretchAlongTheMotion)
{
	// Camera at the origin looking along +z; one particle at z 100 moving along x.
	PlaceCamera(0, 0, 0);
	PlaceOwner(0, 0, 100);
	std::vector<const CXR_VertexBuffer*> l =
		Render(Create("VE=200,SPA=0,SPB=0,TC=10,TCS=0,FL=align+qd+nohistory+nolod"), 10.5f);
	ASSERT_EQ(l.size(), 1u);
	ASSERT_EQ(l[0]->m_nV, 4);
	const CVec3Dfp32* v = l[0]->m_pV;
	// 10 wide across the motion, 10 x 200 x 0.01 = 20 along it.
	EXPECT_NEAR((v[1] - v[0]).Length(), 10.0f, 1e-3f);
	EXPECT_NEAR((v[3] - v[0]).Length(), 20.0f, 1e-3f);
	EXPECT_TRUE(Near(v[3] - v[0], CVec3Dfp32(20, 0, 0)));

	// "asq": flying straight at the camera, drawn across the view instead of a sliver.
	PlaceOwner(100, 0, 100);
	for (int bAsq = 0; bAsq < 2; bAsq++)
	{
		const std::string Keys = std::string("VE=100,SPA=0,SPB=0,OFA=0.5,OFB=-0.125,DU=5,TC=10,TCS=0,FL=qd+nohistory+nolod+") +
								 (bAsq ? "asq" : "align");
		l = Render(Create(Keys.c_str()), 10.5f);
		ASSERT_EQ(l.size(), 1u);
		v = l[0]->m_pV;
		const CVec3Dfp32 Centre = (v[0] + v[1] + v[2] + v[3]) * 0.25f;
		const CVec3Dfp32 D = Centre * (1.0f / Centre.Length());
		EXPECT_NEAR(D.x, 0.7071f, 1e-3f);
		const CVec3Dfp32 Long = v[3] - v[0];
		if (bAsq)
		{
			EXPECT_NEAR(Long.Length(), 10.0f, 0.01f);
			EXPECT_NEAR(Long.Dot(D), 0.0f, 0.01f);
		}
		else
			EXPECT_NEAR(std::fabs(Long.Dot(D)), Long.Length(), 0.01f);
	}
}

TEST_F(CDataParticlesTest, DepthAndFillRateLOD)
{
	// Nothing closer than 1.0 in front of the camera, whatever its size.
	PlaceCamera(0, 0, 0);
	PlaceOwner(0, 0, 0.5f);
	EXPECT_TRUE(Render(Create("SZ0=0.01,SZ1=0.01,SZ2=0.01,SZ3=0.01,FL=nohistory"), 1.0f).empty());
	PlaceOwner(0, 0, -5);
	EXPECT_TRUE(Render(Create("FL=nohistory"), 1.0f).empty());

	// Viewport scale 512, one class-0 particle (number 1) of size 10.
	m_Frame.m_spRC->Viewport_Get()->SetScale(512.0f);
	const char* pKeys = "AL1=1,TC=10,TCS=0,FL=nohistory";
	PlaceOwner(0, 0, 10);
	EXPECT_TRUE(Render(Create(pKeys), 10.5f).empty()); // m = 100 x 16 / 100 = 16
	EXPECT_FLOAT_EQ(Context().m_ViewportScale, 512.0f);
	PlaceOwner(0, 0, 40);
	std::vector<const CXR_VertexBuffer*> l = Render(Create(pKeys), 10.5f); // m = 1
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(l[0]->m_pCol[0].m_Pixel, 0xFFFFFFFFu);
	// Between the thresholds it fades: at depth 28, m = 1600 / 784 = 2.04.
	PlaceOwner(0, 0, 28);
	l = Render(Create(pKeys), 10.5f);
	ASSERT_EQ(l.size(), 1u);
	EXPECT_NEAR(fp32(l[0]->m_pCol[0].m_Pixel >> 24), 255.0f * (1.0f - (1600.0f / 784.0f - 1.53125f)), 1.0f);
	// "nolod" draws it at any depth.
	PlaceOwner(0, 0, 10);
	EXPECT_FALSE(Render(Create("AL1=1,TC=10,TCS=0,FL=nohistory+nolod"), 10.5f).empty());

	// Aligned without any velocity of this batch: the stretch is left out, so the
	// speeds of the batch before do not count.
	PlaceOwner(0, 0, 40);
	Render(Create("VE=100000,SPA=0,SPB=0,TC=10,TCS=0,FL=align+nohistory+nolod"), 10.5f);
	EXPECT_FALSE(Render(Create("AL1=1,TC=10,TCS=0,FL=align+nohistory"), 10.5f).empty());
	m_Frame.m_spRC->Viewport_Get()->SetFOV(90.0f);
}

TEST_F(CDataParticlesTest, QuadsAndTrianglesUseTheSharedTables)
{
	TPtr<CXR_Model_Particles> sp = Create("PP=64,TC=10,TCS=0,SZ0=20,SZ1=20,SZ2=20,SZ3=20,FL=nolod+nohistory");
	EXPECT_FALSE(sp->m_Flags & PARTICLES_QUADS);
	std::vector<const CXR_VertexBuffer*> l = Render(sp, 0.5f);
	EXPECT_TRUE(sp->m_Flags & PARTICLES_QUADS); // added by the first render
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(l[0]->m_nV, 256);
	EXPECT_EQ(l[0]->m_nPrim, 128);
	EXPECT_EQ(l[0]->m_piPrim, CXR_Util::QuadIndices());
	EXPECT_EQ(l[0]->m_pTV[0], CXR_Util::QuadTexCoords());
	const uint16* pI = l[0]->m_piPrim;
	const uint16 lQuad5[6] = {20, 21, 23, 23, 21, 22};
	for (int k = 0; k < 6; k++)
		EXPECT_EQ(pI[6 * 5 + k], lQuad5[k]);
	EXPECT_TRUE(Near(l[0]->m_pV[2] - l[0]->m_pV[0], CVec3Dfp32(20, 20, 0)));

	// "ets": the size at the emission time's share of the anim state's duration (4 s),
	// whatever the age: born at 2 s, half way from 4 to 20.
	TPtr<CXR_Model_Particles> spEts = Create("SZ0=4,SZ1=4,SZ2=20,SZ3=20,DU=5,TC=2,TCS=0,FL=nolod+nohistory+ets+qd");
	for (fp32 t : {2.5f, 4.0f})
	{
		l = Render(spEts, t, 0, 4.0f);
		ASSERT_EQ(l.size(), 1u);
		const CVec3Dfp32* q = l[0]->m_pV;
		bool bFound = false;
		for (int i = 0; i < l[0]->m_nV; i += 4)
			bFound |= Near(q[i + 2] - q[i], CVec3Dfp32(12, 12, 0), 1e-3f);
		EXPECT_TRUE(bFound) << t;
	}

	// Triangles: twice the square, camera facing; 150 particles in three chained buffers.
	TPtr<CXR_Model_Particles> spTri = Create("PP=150,TC=10,TCS=0,FL=nolod+nohistory");
	l = Render(spTri, 0.5f);
	ASSERT_EQ(l.size(), 3u);
	EXPECT_EQ(l[0]->m_nV, 3 * 22);
	EXPECT_EQ(l[1]->m_nV, 3 * 64);
	EXPECT_EQ(l[0]->m_piPrim, CXR_Util::TriangleIndices());
	EXPECT_EQ(l[0]->m_nPrim, 22);
	const CVec3Dfp32* v = l[1]->m_pV;
	EXPECT_TRUE(Near(v[1] - v[0], CVec3Dfp32(20, 0, 0)));
	EXPECT_TRUE(Near(v[2] - v[0], CVec3Dfp32(0, 20, 0)));
	// One submission of the chain, with the view matrix as its matrix.
	std::vector<CFxQueued> Q = m_Frame.Queued();
	int nSubmitted = 0;
	for (const CFxQueued& q : Q)
		for (const CXR_VertexBuffer* p = q.m_pVB; p; p = p->m_pNextVB)
			nSubmitted += p->m_nV;
	EXPECT_EQ(nSubmitted, 3 * 150);

	// Rotation: a quarter turn (pi / 2 radians) turns the triangle's axes.
	TPtr<CXR_Model_Particles> spRot = Create("RT0=1.5707964,RT1=1.5707964,RT2=1.5707964,RT3=1.5707964,TC=10,TCS=0,FL=nolod+nohistory");
	l = Render(spRot, 10.5f);
	ASSERT_EQ(l.size(), 1u);
	v = l[0]->m_pV;
	// R' = -h U and U' = h R.
	EXPECT_TRUE(Near(v[1] - v[0], CVec3Dfp32(0, -20, 0), 0.01f));
	EXPECT_TRUE(Near(v[2] - v[0], CVec3Dfp32(20, 0, 0), 0.01f));
}

// ----- frame setup -----

TEST_F(CDataParticlesTest, EffectTimeFadesAndDistanceLOD)
{
	Render(Create("TO=1,TS=2,FL=nohistory"), 0.5f);
	EXPECT_FLOAT_EQ(Context().m_Time, 3.0f);
	Render(Create("TO=1,TS=2,FL=nohistory+erl"), 0.5f);
	EXPECT_FLOAT_EQ(Context().m_Time, 3.025f);

	// An alpha that is 0 at every age draws nothing.
	EXPECT_TRUE(Render(Create("AL0=0,FL=nohistory"), 1.0f).empty());

	// FI 0.5 and a duration of 4: in over the first second, out over the last.
	TPtr<CXR_Model_Particles> spFade = Create("FI=0.5,FL=nohistory");
	struct SFade
	{
		fp32 m_Time, m_Fade;
	};
	for (const SFade& f : {SFade{0.5f, 0.5f}, SFade{1.0f, 1.0f}, SFade{2.0f, 1.0f}, SFade{3.5f, 0.5f}, SFade{4.0f, 0.0f}})
	{
		Render(spFade, f.m_Time, 0, 4.0f);
		EXPECT_NEAR(Context().m_Fade, f.m_Fade, 1e-5f) << f.m_Time;
		EXPECT_FLOAT_EQ(Context().m_DurationRecp, 0.25f);
	}

	// 250 units away: factor 0 is 0.55, odd numbers drawn at 0.55 of their alpha.
	TPtr<CXR_Model_Particles> sp = Create("AL1=1,FL=nohistory");
	PlaceCamera(0, 0, 0);
	PlaceOwner(0, 0, 250);
	std::vector<const CXR_VertexBuffer*> l = Render(sp, 1.0f);
	EXPECT_NEAR(Context().m_lLODFactor[0], 0.55f, 1e-4f);
	EXPECT_EQ(Context().m_LODDropMask, 0u);
	int nFaded = 0, nFull = 0;
	for (const CXR_VertexBuffer* p : l)
		for (int i = 0; i < p->m_nV; i += 3)
		{
			const uint32 a = p->m_pCol[i].m_Pixel >> 24;
			nFaded += (a == 140u);
			nFull += (a == 255u);
		}
	EXPECT_EQ(nFaded + nFull, Context().m_Total);
	EXPECT_NEAR(nFaded, 50, 1);
	// At 300 they are not emitted at all; past 4000 nothing is drawn.
	PlaceOwner(0, 0, 300);
	Render(sp, 1.0f);
	EXPECT_EQ(Context().m_LODDropMask, 1u);
	EXPECT_NEAR(Context().m_Total, 50, 1);
	PlaceOwner(0, 0, 4000.5f);
	EXPECT_TRUE(Render(sp, 1.0f).empty());
	// The engine's LOD offset adds to the squared distance.
	PlaceOwner(0, 0, 250);
	m_Frame.m_Engine.SetLODOffset(27500.0f);
	Render(sp, 1.0f);
	EXPECT_EQ(Context().m_LODDropMask, 1u);
	m_Frame.m_Engine.SetLODOffset(0.0f);
}

TEST_F(CDataParticlesTest, PriorityAndWireAxes)
{
	const int iSpark = m_Frame.AddSurface("Spark");
	ASSERT_NE(m_Frame.m_spSC->GetSurface(iSpark), nullptr);
	m_Frame.m_spSC->GetSurface(iSpark)->m_DrawOrder = 2.0f;
	CWireContainer* pWires = m_Frame.RegisterWireContainer();
	ASSERT_NE(pWires, nullptr);
	PlaceOwner(1, 2, 3);
	TPtr<CXR_Model_Particles> sp = Create("SU=Spark#3,FL=nohistory");
	Render(sp, 1.0f);
	ASSERT_NE(Context().m_pChain, nullptr);
	// First render priority 0 + 3 x 0.01 + the surface's draw order 2 x 0.001.
	EXPECT_NEAR(Context().m_pChain->m_Priority, 0.032f, 1e-5f);
	ASSERT_NE(Context().m_pChain->m_pTransform[0], nullptr);
	const CMat4Dfp32 V = m_Frame.ViewMatrix();
	for (int r = 0; r < 4; r++)
		EXPECT_TRUE(Near(Context().m_pChain->m_pTransform[0]->GetRow(r), V.GetRow(r), 0.0f));
	// The emitter's axes, 10 long, in dark red, green and blue.
	const uint32 lColors[3] = {0xFF7F0000u, 0xFF007F00u, 0xFF00007Fu};
	const CVec3Dfp32 lAxes[3] = {CVec3Dfp32(10, 0, 0), CVec3Dfp32(0, 10, 0), CVec3Dfp32(0, 0, 10)};
	for (int a = 0; a < 3; a++)
	{
		bool bFound = false;
		for (int i = 0; i < pWires->GetNumSlots(); i++)
		{
			if (pWires->GetColor(2 * i).m_Pixel == lColors[a] && Near(pWires->GetVertex(2 * i), CVec3Dfp32(1, 2, 3)) &&
				Near(pWires->GetVertex(2 * i + 1), CVec3Dfp32(1, 2, 3) + lAxes[a]))
				bFound = true;
		}
		EXPECT_TRUE(bFound) << a;
	}
}

TEST_F(CDataParticlesTest, ARenderBeforeAnyCreationReportsAndDrawsNothing)
{
	TPtr<CXR_Model_Particles> sp = Create("FL=nohistory");
	CXR_Model_Particles::DestroyWorkspace();
	g_lTrace.clear();
	PFN_MRTC_TraceSink pOld = MRTC_SetTraceSink(TraceSink);
	CFxAnimState S;
	S.m_Time = 1.0f;
	EXPECT_TRUE(m_Frame.Render(sp, S).empty());
	MRTC_SetTraceSink(pOld);
	EXPECT_TRUE(Traced("!"));
	CXR_Model_Particles::CreateWorkspace();
	ExpectGuardIntact();
	g_lTrace.clear();
	pOld = MRTC_SetTraceSink(TraceSink);
	EXPECT_FALSE(Render(sp, 1.0f).empty());
	MRTC_SetTraceSink(pOld);
	EXPECT_FALSE(Traced("BlitArea Damaged!!!")); // intact words are not reported

	// A damaged guard word is reported and the frame goes on.
	g_lTrace.clear();
	pOld = MRTC_SetTraceSink(TraceSink);
	Workspace().m_lGuard[5] = 0;
	m_Frame.Render(sp, S);
	Workspace().m_lGuard[5] = PARTICLES_GUARDVALUE;
	MRTC_SetTraceSink(pOld);
	EXPECT_TRUE(Traced("BlitArea Damaged!!!"));
	EXPECT_GT(Context().m_Total, 0);
}

TEST_F(CDataParticlesTest, StillEmittersAndUncoveredHistories)
{
	// "fadestill": a still emitter draws nothing; a moving one draws.
	TPtr<CXR_Model_Particles> sp = Create("FL=fadestill");
	for (int i = 0; i <= 20; i++)
		Render(sp, 0.05f * fp32(i));
	EXPECT_EQ(Context().m_pChain, nullptr);
	m_Frame.Holder() = TPtr<CReferenceCount>();
	TPtr<CXR_Model_Particles> spMove = Create("FL=fadestill,FS=0.5");
	m_Frame.m_OwnerVelocity = CVec3Dfp32(2, 0, 0);
	std::vector<const CXR_VertexBuffer*> l;
	for (int i = 0; i <= 20; i++)
	{
		m_Frame.TickTo(0.05f * fp32(i));
		l = Render(spMove, 0.05f * fp32(i));
	}
	EXPECT_FALSE(l.empty());

	// A history whose oldest sample is later than the window of living particles.
	TPtr<CXR_Model_Particles> spGap = Create("");
	CModelHistory2* pH = new CModelHistory2(0.2f, 1.0f, false);
	m_Frame.Holder() = TPtr<CReferenceCount>(static_cast<CXR_ModelInstance*>(pH));
	pH->Create(spGap, nullptr, nullptr);
	pH->AddEntry(m_Frame.OwnerPos(), 5.0f, 0, false);
	CFxAnimState S;
	S.m_Time = 6.0f;
	CXR_AnimStateRec A = m_Frame.AnimState(S);
	A.m_spModelInstance = TPtr<CXR_ModelInstance>(pH);
	m_Frame.RenderOnly(spGap, A);
	EXPECT_EQ(Context().m_pHistory, pH);
	EXPECT_EQ(Context().m_Total, 0);
	EXPECT_EQ(Context().m_pChain, nullptr);

	// No slot for a history: the model goes on without one for good.
	TPtr<CXR_Model_Particles> spNoSlot = Create("");
	S.m_Time = 1.0f;
	S.m_bHolder = false;
	EXPECT_FALSE(m_Frame.Render(spNoSlot, S).empty());
	EXPECT_TRUE(spNoSlot->m_Flags & PARTICLES_NOHISTORY);
	// CreateModelData fills an empty slot once.
	TPtr<CReferenceCount> spSlot;
	CXR_AnimStateRec B(0.0f, 0, 0, &spSlot);
	CModelData* pData = spNoSlot->CreateModelData(&B);
	ASSERT_NE(pData, nullptr);
	EXPECT_EQ(spNoSlot->CreateModelData(&B), pData);
	EXPECT_EQ(spNoSlot->CreateHistory(&B), nullptr);
}

TEST_F(CDataParticlesTest, AFrameAllocatesNothingBesidesTheVertexBufferHeap)
{
	TPtr<CXR_Model_Particles> sp =
		Create("VE=30,VEN=10,AX=0 0 -5,DI=sphere,DIS=0.2,SZ4=3,MV1=5,RT1=2,CON=30,EP=0.7,FL=align+ae+asq");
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
	EXPECT_GT(Context().m_Total, 0);
	ExpectGuardIntact();
}

// ----- bound -----

TEST_F(CDataParticlesTest, BoundingBoxHoldsEveryReach)
{
	struct SCase
	{
		const char* m_pKeys;
		CVec3Dfp32 m_Min, m_Max; // around a history box at the origin
	};
	const SCase lCases[] = {
		{"", CVec3Dfp32(-5, -5, -5), CVec3Dfp32(5, 5, 5)},
		{"VE=100,VEN=20,DU=3", CVec3Dfp32(-335, -335, -335), CVec3Dfp32(335, 335, 335)},
		{"VE=-10,DU=2", CVec3Dfp32(-25, -25, -25), CVec3Dfp32(25, 25, 25)},
		{"VE=10,SMT=1,DU=3,FL=stopmotion", CVec3Dfp32(-10, -10, -10), CVec3Dfp32(10, 10, 10)},
		{"VE=10,SD=1,DU=3,FL=slowdown", CVec3Dfp32(-10, -10, -10), CVec3Dfp32(10, 10, 10)},
		// The second stop-motion law travels up to the speed itself, even in a short life.
		{"VE=100,SMT=0.5,DU=0.5,FL=sm+smo", CVec3Dfp32(-105, -105, -105), CVec3Dfp32(105, 105, 105)},
		{"VE=10,SMT=4,DU=3,FL=sm+smo", CVec3Dfp32(-25, -25, -25), CVec3Dfp32(25, 25, 25)},
		// "smo" alone leaves the plain law.
		{"VE=10,DU=3,FL=smo", CVec3Dfp32(-35, -35, -35), CVec3Dfp32(35, 35, 35)},
		{"OF=3,OFN=2", CVec3Dfp32(-9, -9, -9), CVec3Dfp32(9, 9, 9)},
		// The nearest offset, 2, travels 10 back: 8 from the emitter.
		{"OF=3,OFN=2,VE=-10,DU=1", CVec3Dfp32(-13, -13, -13), CVec3Dfp32(13, 13, 13)},
		// Speeds of both signs along one direction reach both sides of it.
		{"VE=0,VEN=20,DU=2,SPA=0,SPB=0", CVec3Dfp32(-25, -5, -5), CVec3Dfp32(25, 5, 5)},
		// A backward offset and speed: only behind the emitter.
		{"OF=-3,VE=-10,DU=1,SPA=0,SPB=0", CVec3Dfp32(-18, -5, -5), CVec3Dfp32(5, 5, 5)},
		{"DIS=2,MV0=-3", CVec3Dfp32(-18, -18, -18), CVec3Dfp32(18, 18, 18)},
		{"LO=1 2 3", CVec3Dfp32(-4, -3, -2), CVec3Dfp32(6, 7, 8)},
		// A fixed direction along x; then a partial elevation around it.
		{"VE=10,DU=1,SPA=0,SPB=0", CVec3Dfp32(-5, -5, -5), CVec3Dfp32(15, 5, 5)},
		{"VE=10,DU=1,SPA=0,SPB=0.25,OFB=0.125", CVec3Dfp32(-5, -5, -5), CVec3Dfp32(15, 5, 15)},
		// Elevations all below the horizon: the box reaches the lowest, not the highest.
		{"VE=10,DU=1,SPA=0,SPB=0.1,OFB=-0.2", CVec3Dfp32(-5, -5, -15), CVec3Dfp32(5 + 10 * 0.58779f, 5, 5)},
		// Full azimuth, fixed elevation: the horizontal cross.
		{"VE=10,DU=1,SPB=0", CVec3Dfp32(-15, -15, -5), CVec3Dfp32(15, 15, 5)},
		// Fixed azimuth, full elevation: the vertical cross in x and z.
		{"VE=10,DU=1,SPA=0", CVec3Dfp32(-15, -5, -15), CVec3Dfp32(15, 5, 15)},
		// Both partial: every sampled direction.
		{"VE=10,DU=1,SPA=0.5,SPB=0.25,OFB=0.125", CVec3Dfp32(-5, -15, -5), CVec3Dfp32(15, 15, 15)},
		// Partial azimuth 1/8..3/8 turn, fixed elevation: x from the cosines, y from the sines.
		{"VE=10,DU=1,SPA=0.25,OFA=0.25,SPB=0", CVec3Dfp32(-5 - 7.0711f, -5, -5), CVec3Dfp32(5 + 7.0711f, 15, 5)},
		// Full azimuth, partial elevation: the cross scaled by the largest |cosine| (the
		// first or the middle sample here), z from the sines.
		{"VE=10,DU=1,SPB=0.2,OFB=0.1", CVec3Dfp32(-15, -15, -5), CVec3Dfp32(15, 15, 5 + 9.5106f)},
		{"VE=10,DU=1,SPB=0.2", CVec3Dfp32(-15, -15, -5 - 5.8779f), CVec3Dfp32(15, 15, 5 + 5.8779f)},
		// Partial azimuth, full elevation: the largest |cosine| along x, the largest
		// |sine| along y, the full reach along z.
		{"VE=10,DU=1,SPA=0.2,OFA=0.1", CVec3Dfp32(-15, -5 - 9.5106f, -15), CVec3Dfp32(15, 5 + 9.5106f, 15)},
		{"VE=10,DU=1,SPA=0.2,OFA=0.25", CVec3Dfp32(-5 - 5.8779f, -15, -15), CVec3Dfp32(5 + 5.8779f, 15, 15)},
		// The offset alone can reach further than offset plus travel, and the other way.
		{"OF=10,VE=5,DU=1", CVec3Dfp32(-20, -20, -20), CVec3Dfp32(20, 20, 20)},
		{"OF=10,VE=-4,DU=1", CVec3Dfp32(-15, -15, -15), CVec3Dfp32(15, 15, 15)},
	};
	for (const SCase& C : lCases)
	{
		TPtr<CXR_Model_Particles> sp = Create(C.m_pKeys);
		TPtr<CXR_ModelInstance> spH(new CModelHistory2(0.2f, 1.0f, false));
		CMat4Dfp32 M;
		M.Unit();
		static_cast<CModelHistory2*>(spH.Get())->AddEntry(M, 1.0f, 0, true);
		CXR_AnimStateRec A(0.0f, 0, 0, nullptr);
		A.m_spModelInstance = spH;
		CBox3Dfp32 Box;
		sp->GetBound_Box(Box, &A);
		EXPECT_TRUE(Near(Box.m_Min, C.m_Min, 2e-3f)) << C.m_pKeys << ": " << Box.m_Min.x << " " << Box.m_Min.y << " " << Box.m_Min.z;
		EXPECT_TRUE(Near(Box.m_Max, C.m_Max, 2e-3f)) << C.m_pKeys << ": " << Box.m_Max.x << " " << Box.m_Max.y << " " << Box.m_Max.z;
	}

	// No history: the origin. Acceleration without an owner inverse: uniform.
	CBox3Dfp32 Box;
	Create("AX=0 0 -10")->GetBound_Box(Box, nullptr);
	EXPECT_TRUE(Near(Box.m_Min, CVec3Dfp32(-50, -50, -50)));
	EXPECT_TRUE(Near(Box.m_Max, CVec3Dfp32(50, 50, 50)));
	// In emitter space: only downwards, by each of the two noise ends in turn.
	Create("AX=0 0 -10,AXN=0 0 4,FL=localaxx")->GetBound_Box(Box, nullptr);
	EXPECT_TRUE(Near(Box.m_Min, CVec3Dfp32(-5, -5, -5 - 36 - 54)));
	EXPECT_TRUE(Near(Box.m_Max, CVec3Dfp32(5, 5, 5)));
	// With the owner's inverse: the world pull seen in the owner's space.
	const CXR_AnimStateRec A = NParticleTest::OwnerTurnedAboutX();
	Create("AX=0 0 -10")->GetBound_Box(Box, &A);
	EXPECT_TRUE(Near(Box.m_Min, CVec3Dfp32(-5, -5, -5)));
	EXPECT_TRUE(Near(Box.m_Max, CVec3Dfp32(5, 95, 5)));

	// Every particle drawn lies in the box the renderer was given, also when speeds
	// and offsets of both signs send some backwards.
	PlaceCamera(0, 0, -300);
	std::vector<const CXR_VertexBuffer*> l;
	for (const char* pKeys : {"VE=30,VEN=20,OF=5,AX=0 0 -8,SPA=0.3,OFA=0.1,SPB=0.2,OFB=0.3,DI=cube,DIS=0.5,MV1=3,FL=nohistory+nolod",
			 "VE=5,VEN=40,OF=-2,OFN=6,SPA=0.1,OFA=0.1,SPB=0.1,FL=nohistory+nolod"})
	{
		TPtr<CXR_Model_Particles> spAll = Create(pKeys);
		l = Render(spAll, 4.0f);
		spAll->GetBound_Box(Box, nullptr);
		int n = 0;
		for (const CXR_VertexBuffer* p : l)
			for (int i = 0; i < p->m_nV; i++, n++)
				for (int k = 0; k < 3; k++)
				{
					EXPECT_GE(p->m_pV[i].k[k], Box.m_Min.k[k] - 1e-3f) << pKeys;
					EXPECT_LE(p->m_pV[i].k[k], Box.m_Max.k[k] + 1e-3f) << pKeys;
				}
		EXPECT_GT(n, 500) << pKeys;
	}

	// The same for the second stop-motion law, whose travel is not speed x time.
	TPtr<CXR_Model_Particles> spSmo = Create("VE=100,SMT=0.5,DU=0.5,SPA=0,SPB=0,FL=sm+smo+nohistory+nolod");
	l = Render(spSmo, 1.0f);
	spSmo->GetBound_Box(Box, nullptr);
	fp32 MaxX = 0.0f;
	for (const CXR_VertexBuffer* p : l)
		for (int i = 0; i < p->m_nV; i++)
			MaxX = (p->m_pV[i].x > MaxX) ? p->m_pV[i].x : MaxX;
	EXPECT_GT(MaxX, 100.0f * 0.25f + 5.0f); // past what speed x min(life, SMT / 2) allows
	EXPECT_LE(MaxX, Box.m_Max.x + 1e-3f);
}

// ----- outside data -----

TEST(DataParticlesFuzz, EveryTruncationOfTheSeedRendersClean)
{
	int iClass = -1;
	for (int i = 0; i < NFuzzEffectModel::g_nFxModelClasses; i++)
		if (std::string(NFuzzEffectModel::g_lFxModelClasses[i]) == "CXR_Model_Particles")
			iClass = i;
	ASSERT_GE(iClass, 0);
	std::ifstream In(std::filesystem::path(ZDK_FUZZ_CORPUS_DIR) / "fuzz_EffectModel" / "dataparticles_full",
		std::ios::binary);
	const std::string Sample((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
	ASSERT_GT(Sample.size(), size_t(NFuzzEffectModel::FUZZ_EFFECT_HEAD));
	ASSERT_EQ(int(uint8(Sample[0])), iClass);
	for (size_t n = 0; n <= Sample.size(); n++)
		NFuzzEffectModel::Run(reinterpret_cast<const uint8_t*>(Sample.data()), n);
	EXPECT_GT(NFuzzEffectModel::Run(reinterpret_cast<const uint8_t*>(Sample.data()), Sample.size()), 0);
	// Times that are not numbers or are huge, no holder, extreme keys: no fault.
	for (float t : {std::nanf(""), INFINITY, -INFINITY, 3.0e38f, -1.0e30f, 1.0e9f})
	{
		const std::string Text = NFuzzEffectModel::MakeHead(iClass, t, t, -32768, -1, 1) +
								 "FL=ae+smo+sm+sd,AX=1,TC=1e-30,PP=70000,SD=-1,SMT=-2,DU=-1,DI=255,FS=0,DOFA=1e30";
		NFuzzEffectModel::Run(reinterpret_cast<const uint8_t*>(Text.data()), Text.size());
	}
	ExpectGuardIntact();
}
