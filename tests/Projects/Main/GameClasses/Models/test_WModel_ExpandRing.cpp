// The expanding ring: cells of emission slots, its keys and settings, and the history
// that places past particles.
#include "EffectModelTestSupport.h"
#include "ModelHistory.h"
#include "WModel_ExpandRing.h"

using namespace NEffectModelTest;

namespace
{
class ExpandRing : public CEffectFrame
{
protected:
	CXR_Model_ExpandRing* Draw(const char* _pResource, fp32 _Time, int16 _Seed = 0)
	{
		CXR_Model_ExpandRing* pRing = Create<CXR_Model_ExpandRing>(_pResource);
		EXPECT_NE(pRing, nullptr) << _pResource;
		if (pRing)
			DrawAgain(pRing, _Time, _Seed);
		return pRing;
	}
	void DrawAgain(CXR_Model_ExpandRing* _pRing, fp32 _Time, int16 _Seed = 0)
	{
		CXR_AnimStateRec State(_Time, _Seed);
		Render(_pRing, State);
	}
	std::vector<CVec3Dfp32> Positions(CXR_Model_ExpandRing* _pRing)
	{
		return std::vector<CVec3Dfp32>(_pRing->m_VBBuilder.m_pV, _pRing->m_VBBuilder.m_pV + _pRing->m_VBBuilder.m_nVertices);
	}
};
} // namespace

TEST_F(ExpandRing, DefaultsGive302CellsOfParticlesOnAGrowingRing)
{
	CXR_Model_ExpandRing* pRing = Draw("CTM:ExpandRing:FL=nohistory", 5.0f);
	ASSERT_NE(pRing, nullptr);
	EXPECT_EQ(pRing->m_nCells, 302);
	EXPECT_EQ(pRing->m_MaxParticles, 500);
	EXPECT_EQ(pRing->m_iSurface, m_SC->GetSurfaceID("DotParticle"));
	// One slot per cell, every one emitting; those of the last 3 seconds live.
	EXPECT_GE(pRing->m_nDrawn, 290);
	EXPECT_LE(pRing->m_nDrawn, 302);
	EXPECT_EQ(pRing->m_VBBuilder.m_nVertices, 3 * pRing->m_nDrawn);
	EXPECT_EQ(pRing->m_VBBuilder.m_MaxVertices, 3 * 500 + 3);
	ASSERT_GT(NumVB(), 0);

	// Early on, the particles sit on the ring of radius 10 + 90 x te / 3, size 10
	// (the triangle's middle square has the particle's size).
	pRing = Draw("CTM:ExpandRing:FL=nohistory", 1.5f);
	const CModelVBBuilder& B = pRing->m_VBBuilder;
	ASSERT_GT(B.m_nVertices, 0);
	for (int p = 0; p < B.m_nVertices / 3; p++)
	{
		const CVec3Dfp32 Centre = (B.m_pV[3 * p] * 2.0f + B.m_pV[3 * p + 1] + B.m_pV[3 * p + 2]) * 0.25f;
		const fp32 r = std::sqrt(Centre.x * Centre.x + Centre.y * Centre.y);
		EXPECT_GE(r, 10.0f - 1e-3f);
		EXPECT_LE(r, 10.0f + 90.0f * 1.5f / 3.0f + 1e-3f);
		EXPECT_NEAR((B.m_pV[3 * p + 1] - B.m_pV[3 * p]).Length(), 20.0f, 1e-3f);
		EXPECT_LE(int(B.m_pCol[3 * p] >> 24), 255);
	}
}

// The surface key with its number, the slots per cell, the colour on the 0-255 scale
// (held to 255) and the alpha keys; without a history the bound is the cube of the
// farthest a particle can reach.
TEST_F(ExpandRing, SurfaceSlotsColourAlphaAndTheBoundWithoutAHistory)
{
	CXR_Model_ExpandRing* pRing = Create<CXR_Model_ExpandRing>(
		"CTM:ExpandRing:SU=DotParticle#50,PP=3,CO=300 128 64 200,AL0=0.75,AL1=0.25,FL=nohistory");
	ASSERT_NE(pRing, nullptr);
	EXPECT_EQ(pRing->m_iSurface, m_SC->GetSurfaceID("DotParticle"));
	EXPECT_FLOAT_EQ(pRing->m_SurfaceNumber, 0.5f + 0.5f);
	EXPECT_EQ(pRing->m_ParticlesPerCell, 3);
	EXPECT_EQ(pRing->m_RGB, 0xFF8040u);
	EXPECT_EQ(pRing->m_Alpha8, 200);
	EXPECT_EQ(pRing->m_Alpha.m_lG[0], 0.75f);
	EXPECT_EQ(pRing->m_Alpha.m_lG[1], 0.75f);
	EXPECT_EQ(pRing->m_Alpha.m_lG[2], 0.25f);
	EXPECT_EQ(pRing->m_Alpha.m_lG[3], 0.25f);
	CXR_Model_ExpandRing* pAll = Create<CXR_Model_ExpandRing>("CTM:ExpandRing:SURFACE=DotParticle,ALPHA=0.4,CO=0x80FF0010");
	ASSERT_NE(pAll, nullptr);
	EXPECT_FLOAT_EQ(pAll->m_SurfaceNumber, 0.5f);
	EXPECT_EQ(pAll->m_RGB, 0xFF0010u);
	EXPECT_EQ(pAll->m_Alpha8, 0x80);
	for (int g = 0; g < 4; g++)
		EXPECT_EQ(pAll->m_Alpha.m_lG[g], 0.4f) << g;

	// e = OF + OFN/2 + max(SZ1, SZ3) + (|AX| + |AXN|/2) Lmax^2 + (VE + VEN/2) Lmax + max(MV1, MV3),
	// Lmax = DU + DUN/2 = 2 + 1.
	CXR_Model_ExpandRing* pBound = Create<CXR_Model_ExpandRing>(
		"CTM:ExpandRing:OF=4,OFN=2,SZ1=6,SZ3=9,AX=0 3 4,AXN=0 0 2,VE=5,VEN=2,MV1=7,MV3=1,DU=2,DUN=2,FL=nohistory");
	ASSERT_NE(pBound, nullptr);
	const fp32 e = 4.0f + 1.0f + 9.0f + (5.0f + 1.0f) * 9.0f + (5.0f + 1.0f) * 3.0f + 7.0f;
	CBox3Dfp32 Box;
	pBound->GetBound_Box(Box, nullptr);
	for (int k = 0; k < 3; k++)
	{
		EXPECT_FLOAT_EQ(Box.m_Min.k[k], -e) << k;
		EXPECT_FLOAT_EQ(Box.m_Max.k[k], e) << k;
	}
}

TEST_F(ExpandRing, EmissionFollowsTheSlotsSeed)
{
	// With EP 0.5 about half the slots emit, the same ones in every frame: a particle
	// drawn at one time is drawn, a little older, a frame later.
	CXR_Model_ExpandRing* pRing = Draw("CTM:ExpandRing:FL=nohistory,EP=0.5", 2.0f);
	const int nHalf = pRing->m_nDrawn;
	EXPECT_GT(nHalf, 60);
	EXPECT_LT(nHalf, 140);
	int nSlots = 0;
	for (int c = 0; c <= 200; c++)
		nSlots += (MFloat_GetRand(c) <= 0.5f) ? 1 : 0;
	EXPECT_NEAR(nHalf, nSlots, 3);

	// "ES": nothing emitted at or after 2 is drawn, older particles live on.
	pRing = Draw("CTM:ExpandRing:FL=nohistory,ES=2", 2.5f);
	const int nStopped = pRing->m_nDrawn;
	pRing = Draw("CTM:ExpandRing:FL=nohistory", 2.5f);
	EXPECT_NEAR(nStopped, pRing->m_nDrawn - 50, 2);

	// The first number seeds the pattern.
	pRing = Draw("CTM:ExpandRing:FL=nohistory", 1.0f, 7);
	const std::vector<CVec3Dfp32> l7 = Positions(pRing);
	DrawAgain(pRing, 1.0f, 7);
	EXPECT_EQ(Positions(pRing), l7);
	DrawAgain(pRing, 1.0f, 8);
	EXPECT_NE(Positions(pRing), l7);
}

TEST_F(ExpandRing, SettingRestoresDefaultsButKeepsMotionAndRotation)
{
	CXR_Model_ExpandRing* pPlain = Create<CXR_Model_ExpandRing>("CTM:ExpandRing:MP=40,DU=1,MV4=10,RT4=20,SZ4=30,SZ0=5,RI1=3");
	ASSERT_NE(pPlain, nullptr);
	EXPECT_EQ(pPlain->m_MaxParticles, 40);
	EXPECT_FLOAT_EQ(pPlain->m_Move.m_lG[4], 1.0f);
	EXPECT_FLOAT_EQ(pPlain->m_Rot.m_lG[4], 2.0f);
	EXPECT_FLOAT_EQ(pPlain->m_Size.m_lG[4], 3.0f);
	EXPECT_FLOAT_EQ(pPlain->m_Size.m_lG[0], 5.0f);

	for (const char* pSetting : {"SETTING=water", "SE=deatheffect", "SE=2"})
	{
		const std::string Name = std::string("CTM:ExpandRing:MP=40,DU=1,MV4=10,RT4=20,SZ4=30,SZ0=5,RI1=3,MOVE=7,") + pSetting;
		CXR_Model_ExpandRing* pRing = Create<CXR_Model_ExpandRing>(Name.c_str());
		ASSERT_NE(pRing, nullptr);
		EXPECT_EQ(pRing->m_MaxParticles, 500) << pSetting;
		EXPECT_FLOAT_EQ(pRing->m_Duration, 3.0f);
		EXPECT_FLOAT_EQ(pRing->m_RingRadius0, 10.0f);
		EXPECT_FLOAT_EQ(pRing->m_Size.m_lG[0], 10.0f);
		EXPECT_FLOAT_EQ(pRing->m_Move.m_lG[0], 7.0f);
		EXPECT_NEAR(pRing->m_Move.m_lG[4], 0.1f, 1e-6f);
		EXPECT_NEAR(pRing->m_Rot.m_lG[4], 0.2f, 1e-6f);
		EXPECT_NEAR(pRing->m_Size.m_lG[4], 0.3f, 1e-6f);
	}
	// A name outside the table changes nothing.
	CXR_Model_ExpandRing* pUnknown = Create<CXR_Model_ExpandRing>("CTM:ExpandRing:MP=40,SETTING=lava");
	EXPECT_EQ(pUnknown->m_Setting, -1);
	EXPECT_EQ(pUnknown->m_MaxParticles, 40);
}

TEST_F(ExpandRing, QuadsAndLimitsOfTheBuffer)
{
	CXR_Model_ExpandRing* pRing = Draw("CTM:ExpandRing:FL=nohistory+quads,MP=10", 2.0f);
	const CModelVBBuilder& B = pRing->m_VBBuilder;
	EXPECT_EQ(B.m_MaxVertices, 4 * 10 + 4);
	EXPECT_EQ(B.m_MaxTriangles, 2 * 10 + 2);
	EXPECT_EQ(pRing->m_nDrawn, 10);
	EXPECT_EQ(B.m_nVertices, 40);
	EXPECT_EQ(B.m_pTV[2].x, 1.0f);
	EXPECT_EQ(B.m_pTV[2].y, 1.0f);
	// The bound covers particles beyond MP too.
	EXPECT_GT(pRing->m_BoundRadius, 0.0f);

	const struct
	{
		const char* m_pResource;
		int m_MP;
		fp32 m_TC;
	} lCases[] = {
		{"CTM:ExpandRing:MP=0", 1, 0.01f},
		{"CTM:ExpandRing:MP=-5", 1, 0.01f},
		{"CTM:ExpandRing:MP=21844", 21844, 0.01f},
		{"CTM:ExpandRing:MP=21845", 21844, 0.01f},
		{"CTM:ExpandRing:MP=16383,FL=quads", 16382, 0.01f},
		{"CTM:ExpandRing:MP=1e12", 21844, 0.01f},
		{"CTM:ExpandRing:TC=0", 500, 0.001f},
		{"CTM:ExpandRing:TC=-1", 500, 0.001f},
	};
	for (const auto& C : lCases)
	{
		CXR_Model_ExpandRing* p = Create<CXR_Model_ExpandRing>(C.m_pResource);
		EXPECT_EQ(p->m_MaxParticles, C.m_MP) << C.m_pResource;
		EXPECT_FLOAT_EQ(p->m_TimeCellDuration, C.m_TC) << C.m_pResource;
	}
	// The largest buffer is drawn and fits the 16-bit counts.
	pRing = Draw("CTM:ExpandRing:FL=nohistory,MP=30000,TC=0.001,DU=30", 25.0f);
	EXPECT_EQ(pRing->m_nDrawn, 21844);
	EXPECT_TRUE(AllFinite());
	// Slow-down at age 0 and a ring time of 0 stay finite.
	pRing = Draw("CTM:ExpandRing:FL=nohistory+slowdown,SD=2,VE=10,RI0=0", 0.0f);
	EXPECT_TRUE(AllFinite());
	pRing = Draw("CTM:ExpandRing:FL=nohistory+slowdown,SD=2,VE=10,RI0=-1", 1.0f);
	EXPECT_GT(pRing->m_nDrawn, 0);
	EXPECT_TRUE(AllFinite());
}

TEST_F(ExpandRing, TheHistoryPlacesPastParticles)
{
	CXR_Model_ExpandRing* pRing = Create<CXR_Model_ExpandRing>("CTM:ExpandRing:DU=1");
	ASSERT_NE(pRing, nullptr);
	TPtr<CXR_ModelInstance> spInst = pRing->CreateModelInstance();
	CModelHistory* pH = dynamic_cast<CModelHistory*>(spInst.Get());
	ASSERT_NE(pH, nullptr);
	EXPECT_NEAR(pH->m_HistoryStep, 1.0f * 0.06111111f, 1e-7f);
	// The emitter stood at x = 0 until 0.5 s, then at x = 1000: a history reaching
	// back to 0.4 s places the older particles at 0 and the newer ones at 1000.
	for (int i = 0; i <= 20; i++)
	{
		const fp32 Time = 0.4f + 0.05f * fp32(i);
		pH->AddEntry(Translation((Time < 0.5f) ? 0.0f : 1000.0f, 0, 0), Time, 0, true);
	}
	CXR_AnimStateRec State(1.2f);
	State.m_spModelInstance = spInst;
	Render(pRing, State, Translation(1000, 0, 0), m_Unit);
	const CModelVBBuilder& B = pRing->m_VBBuilder;
	ASSERT_GT(pRing->m_nDrawn, 0);
	int nNear = 0, nFar = 0;
	for (int p = 0; p < B.m_nVertices / 3; p++)
		(B.m_pV[3 * p].x < 500.0f ? nNear : nFar)++;
	EXPECT_GT(nNear, 0);
	EXPECT_GT(nFar, 0);
	// Particles emitted before 0.4 s (ages up to 1 s at 1.2 s) are dropped.
	EXPECT_LT(pRing->m_nDrawn, 85);
	CBox3Dfp32 Box;
	pRing->GetBound_Box(Box, &State);
	EXPECT_EQ(Box.m_Max.x, pH->m_BoundMax.x);

	// Without a model instance the data slot gets a history; a slot holding something
	// else sets "nohistory" for good.
	TPtr<CReferenceCount> spSlot;
	CXR_AnimStateRec Slotted(1.0f, 0, 0, &spSlot);
	Render(pRing, Slotted);
	EXPECT_NE(dynamic_cast<CModelHistory*>(spSlot.Get()), nullptr);
	EXPECT_EQ(pRing->m_ParticleFlags & EXPANDRING_NOHISTORY, 0u);
	TPtr<CReferenceCount> spOther = new CReferenceCount;
	CXR_AnimStateRec Refused(1.0f, 0, 0, &spOther);
	Render(pRing, Refused);
	EXPECT_NE(pRing->m_ParticleFlags & EXPANDRING_NOHISTORY, 0u);
	Render(pRing, State);
	EXPECT_NE(pRing->m_ParticleFlags & EXPANDRING_NOHISTORY, 0u);
	EXPECT_EQ(pRing->CreateModelInstance().Get(), nullptr);
}
