// The instant trail (a beam drawn at once behind the object) and the speed trail (a
// beam through the object's position history): their keys, points, fades and boxes.
#include "EffectModelTestSupport.h"
#include "ModelHistory.h"
#include "WModel_InstantTrail.h"
#include "WModel_SpeedTrail.h"

using namespace NEffectModelTest;

namespace
{
const char* const g_lTrailSurfaces[] = {"TrailSurf"};

class InstantSpeedTrails : public CEffectFrame
{
protected:
	void SetUp() override
	{
		CEffectFrame::SetUp();
		NFuzzEffectModels::AddPlainSurfaces(m_SC.m_spSC, g_lTrailSurfaces, 1);
	}
	template <class T>
	T* Make(const char* _pSuffix, const char* _pKeys)
	{
		std::string Res = std::string("CTM:") + _pSuffix + ((_pKeys && *_pKeys) ? ":" : "") + (_pKeys ? _pKeys : "");
		T* p = Create<T>(Res.c_str());
		EXPECT_NE(p, nullptr) << Res;
		return p;
	}
	static uint32 Alpha(const CXR_BeamStrip& _P) { return uint32(_P.m_Color) >> 24; }
};

struct CInstantCase
{
	const char* m_pKeys;
	fp32 m_Time;
	int16 m_Anim1;   // the length in tenths
	int m_nPoints;   // 0: nothing drawn
	uint32 m_Alpha;  // of the inner points
	bool m_bFadedEnds;
};
} // namespace

TEST_F(InstantSpeedTrails, InstantTrailPointsFadesAndKeys)
{
	// Worked from the point rule: N = SEGMENTS + 1 points, point i at L (1 - i / N)
	// behind the object, alpha byte = fade x 255 truncated.
	const CInstantCase lCases[] = {
		{"", 1.0f, 1000, 2, 255, false},
		{"SEGLEN=10", 1.0f, 1000, 11, 255, false},
		{"FLAGS=FADEEDGES", 1.0f, 1000, 5, 255, true},
		{"FLAGS=fadeedges+alignfade,SEGMENTS=1", 1.0f, 1000, 5, 255, true},
		{"FADEINTIME=0.5", 0.25f, 1000, 2, 127, false},
		{"DURATION=2,FADEOUTTIME=0.5", 1.75f, 1000, 2, 127, false},
		{"DURATION=2,FADEOUTTIME=0.5", 2.0f, 1000, 0, 0, false},
		{"DURATION=0,FADEOUTTIME=1", 100.0f, 1000, 2, 255, false},
		{"SEGLEN=10,SEGMENTS=3", 1.0f, 1000, 4, 255, false},
		{"SEGMENTS=3,SEGLEN=10", 1.0f, 1000, 11, 255, false},
		{"SEGMENTS=0x7", 1.0f, 1000, 8, 255, false},
		// More segments than the beam builder takes: its limit of 255 points, drawn.
		{"SEGMENTS=1000", 1.0f, 1000, 255, 255, false},
		{"SEGMENTS=2147483647", 1.0f, 1000, 255, 255, false},
	};
	for (const CInstantCase& C : lCases)
	{
		SCOPED_TRACE(std::string(C.m_pKeys) + " at " + std::to_string(C.m_Time));
		CXR_Model_InstantTrail* p = Make<CXR_Model_InstantTrail>("InstantTrail", C.m_pKeys);
		ASSERT_NE(p, nullptr);
		CXR_AnimStateRec A(C.m_Time, 0, C.m_Anim1);
		const CMat4Dfp32 W = Translation(10, 20, 30);
		Render(p, A, W, m_Unit);
		ASSERT_EQ(p->m_nPoints, C.m_nPoints);
		if (!C.m_nPoints)
		{
			EXPECT_EQ(NumVB(), 0);
			continue;
		}
		EXPECT_GT(NumVB(), 0);
		const fp32 L = fp32(C.m_Anim1) * 0.1f;
		const int N = C.m_nPoints;
		for (int i = 0; i < N; i++)
		{
			const CXR_BeamStrip& P = p->m_lPoints[i];
			EXPECT_NEAR(P.m_Pos.x, 10.0f - L * (1.0f - fp32(i) / fp32(N)), 1e-3f) << i;
			EXPECT_EQ(P.m_Pos.y, 20.0f);
			EXPECT_EQ(P.m_Pos.z, 30.0f);
			EXPECT_EQ(P.m_Width, 20.0f);
			EXPECT_NEAR(P.m_TextureYOfs, fp32(i) / fp32(N), 1e-6f);
			EXPECT_EQ(P.m_Flags, (i == 0) ? uint32(CXR_BEAMFLAGS_BEGINCHAIN) : 0u);
			const bool bEnd = (i == 0 || i == N - 1);
			EXPECT_EQ(Alpha(P), (C.m_bFadedEnds && bEnd) ? 0u : C.m_Alpha) << i;
			EXPECT_EQ(uint32(P.m_Color) & 0xFFFFFF, 0xFFFFFFu);
		}
	}
}

TEST_F(InstantSpeedTrails, InstantTrailLengthZeroWritesNothingBack)
{
	CXR_Model_InstantTrail* p = Make<CXR_Model_InstantTrail>("InstantTrail", "TEXREPLEN=0");
	ASSERT_NE(p, nullptr);
	CXR_AnimStateRec Still(1.0f, 0, 0);
	Render(p, Still);
	EXPECT_EQ(p->m_nPoints, 0);
	EXPECT_EQ(NumVB(), 0);
	EXPECT_EQ(p->m_TexRepLen, 0.0f);
	// The first drawn length fixes the texture repeat for the later ones.
	CXR_AnimStateRec Long(1.0f, 0, 500);
	Render(p, Long);
	EXPECT_EQ(p->m_TexRepLen, 50.0f);
	CXR_AnimStateRec Longer(1.0f, 0, 1000);
	Render(p, Longer);
	EXPECT_EQ(p->m_TexRepLen, 50.0f);
	EXPECT_NEAR(p->m_lPoints[1].m_TextureYOfs, 0.5f * 100.0f / 50.0f, 1e-5f);
}

TEST_F(InstantSpeedTrails, InstantTrailBox)
{
	CXR_Model_InstantTrail* p = Make<CXR_Model_InstantTrail>("InstantTrail", "WIDTH=20");
	ASSERT_NE(p, nullptr);
	CXR_AnimStateRec A(0.0f, 0, 500);
	CBox3Dfp32 Box;
	p->GetBound_Box(Box, &A);
	EXPECT_EQ(Box.m_Min, CVec3Dfp32(-70, -20, -20));
	EXPECT_EQ(Box.m_Max, CVec3Dfp32(20, 20, 20));
	p->GetBound_Box(Box, nullptr);
	EXPECT_EQ(Box.m_Min, CVec3Dfp32(0, 0, 0));
	EXPECT_EQ(Box.m_Max, CVec3Dfp32(0, 0, 0));
}

TEST_F(InstantSpeedTrails, SpeedTrailDefaultsAndKeys)
{
	CXR_Model_SpeedTrail* p = Make<CXR_Model_SpeedTrail>("SpeedTrail", "");
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(p->m_Duration, 2.0f);
	EXPECT_EQ(p->m_Width, 5.0f);
	EXPECT_EQ(p->m_Color, 0xFFFFFFu);
	EXPECT_EQ(p->m_TexScale, 1.0f);
	EXPECT_NEAR(p->m_HistoryStep, 2.0f / 15.0f, 1e-6f);

	// Keys by name and by position: a piece with nothing before its "=" is numbered.
	CXR_Model_SpeedTrail* q = Make<CXR_Model_SpeedTrail>("SpeedTrail", "=TrailSurf,=3,=7,=TAILFADE+texfit");
	ASSERT_NE(q, nullptr);
	EXPECT_EQ(q->m_iSurface, m_SC.m_spSC->GetSurfaceID("TrailSurf"));
	EXPECT_EQ(q->m_Duration, 3.0f);
	EXPECT_EQ(q->m_Width, 7.0f);
	EXPECT_EQ(q->m_Flags, uint32(SPEEDTRAIL_TAILFADE | SPEEDTRAIL_TEXFIT));
	EXPECT_NEAR(q->m_HistoryStep, 0.2f, 1e-6f);

	// The colour's alpha is discarded: the points' alpha comes from the fades.
	CXR_Model_SpeedTrail* r = Make<CXR_Model_SpeedTrail>("SpeedTrail", "COLOR=0x80FF0000,SURFACE=TrailSurf,WIDTH=2");
	ASSERT_NE(r, nullptr);
	EXPECT_EQ(r->m_Color, 0xFF0000u);
	EXPECT_EQ(r->m_iSurface, m_SC.m_spSC->GetSurfaceID("TrailSurf"));
	TPtr<CReferenceCount> spSlot;
	CXR_AnimStateRec A(1.0f, 0, 0, &spSlot);
	Render(r, A);
	EXPECT_EQ(uint32(r->m_lPoints[5].m_Color), 0xFFFF0000u);
}

TEST_F(InstantSpeedTrails, SpeedTrailFirstRenderGathersAtTheObject)
{
	CXR_Model_SpeedTrail* p = Make<CXR_Model_SpeedTrail>("SpeedTrail", "");
	ASSERT_NE(p, nullptr);
	CBox3Dfp32 Box;
	CXR_AnimStateRec Before(0.0f);
	p->GetBound_Box(Box, &Before);
	EXPECT_EQ(Box.m_Min, CVec3Dfp32(-5, -5, -5));
	EXPECT_EQ(Box.m_Max, CVec3Dfp32(5, 5, 5));

	TPtr<CReferenceCount> spSlot;
	CXR_AnimStateRec A(1.0f, 0, 0, &spSlot);
	Render(p, A, Translation(10, 20, 30), m_Unit);
	ASSERT_TRUE(dynamic_cast<CModelHistory*>(spSlot.Get()));
	ASSERT_EQ(p->m_nPoints, 40);
	for (int i = 0; i < 40; i++)
	{
		const CXR_BeamStrip& P = p->m_lPoints[i];
		EXPECT_EQ(P.m_Pos, CVec3Dfp32(10, 20, 30)) << i;
		// Without "TEXFIT" the texture coordinate is the sample time.
		EXPECT_NEAR(P.m_TextureYOfs, 1.0f - 1.0f * 0.025f * fp32(i), 1e-6f);
		EXPECT_EQ(Alpha(P), (i == 0 || i == 39) ? 0u : 255u) << i;
		EXPECT_EQ(P.m_Width, 5.0f);
		EXPECT_EQ(P.m_Flags, (i == 0) ? uint32(CXR_BEAMFLAGS_BEGINCHAIN) : 0u);
	}
	// The history keeps the points' box, grown by the width, in the owner's space.
	CModelHistory* pH = dynamic_cast<CModelHistory*>(spSlot.Get());
	ASSERT_TRUE(pH->m_bModelBoxValid);
	EXPECT_NEAR(pH->m_ModelBoxMin.x, -5.0f, 1e-4f);
	EXPECT_NEAR(pH->m_ModelBoxMax.z, 5.0f, 1e-4f);
	// The box as the bound query reads it from a model instance.
	CXR_AnimStateRec WithInstance(1.0f);
	WithInstance.m_spModelInstance = TPtr<CXR_ModelInstance>(pH);
	p->GetBound_Box(Box, &WithInstance);
	EXPECT_NEAR(Box.m_Max.y, 5.0f, 1e-4f);
}

TEST_F(InstantSpeedTrails, SpeedTrailFades)
{
	// "TAILFADE": point i has alpha 1 - i / 40, both ends 0.
	{
		CXR_Model_SpeedTrail* p = Make<CXR_Model_SpeedTrail>("SpeedTrail", "FLAGS=TAILFADE");
		ASSERT_NE(p, nullptr);
		TPtr<CReferenceCount> spSlot;
		CXR_AnimStateRec A(1.0f, 0, 0, &spSlot);
		Render(p, A);
		for (int i = 1; i < 39; i++)
			EXPECT_EQ(Alpha(p->m_lPoints[i]), uint32((1.0f - fp32(i) / 40.0f) * 255.0f)) << i;
		EXPECT_EQ(Alpha(p->m_lPoints[0]), 0u);
		EXPECT_EQ(Alpha(p->m_lPoints[39]), 0u);
	}
	// "FADEOUTTIME" 1 with end time 5: fade 0.5 at 4.5.
	{
		CXR_Model_SpeedTrail* p = Make<CXR_Model_SpeedTrail>("SpeedTrail", "FADEOUTTIME=1");
		ASSERT_NE(p, nullptr);
		TPtr<CReferenceCount> spSlot;
		CXR_AnimStateRec A(4.5f, 0, 0, &spSlot);
		A.m_AnimTime1 = 5.0f;
		Render(p, A);
		EXPECT_FLOAT_EQ(p->m_Fade, 0.5f);
		EXPECT_EQ(Alpha(p->m_lPoints[10]), 127u);
	}
	// "SPEEDFADE": a sample distance below 10 scales the alpha by distance x 0.1. An
	// owner moving 2 units per frame at 0.25 s frames stores 4 units between samples
	// (each new sample measures from the one two back), so the middle points fade to 0.4.
	{
		CXR_Model_SpeedTrail* p = Make<CXR_Model_SpeedTrail>("SpeedTrail", "FLAGS=SPEEDFADE,DURATION=1.5");
		ASSERT_NE(p, nullptr);
		TPtr<CReferenceCount> spSlot;
		for (int f = 0; f <= 12; f++)
		{
			CXR_AnimStateRec A(0.25f * fp32(f), 0, 0, &spSlot);
			Render(p, A, Translation(2.0f * fp32(f), 0, 0), m_Unit);
		}
		CModelHistory* pH = dynamic_cast<CModelHistory*>(spSlot.Get());
		ASSERT_TRUE(pH);
		int nChecked = 0;
		for (int i = 1; i < 39; i++)
		{
			const fp32 s = 3.0f - 1.5f * 0.025f * fp32(i);
			CMat4Dfp32 M;
			fp32 d = -1.0f;
			int32 User;
			if (!pH->GetMatrix(s, M, d, User, 0) || d < 0.0f)
				continue;
			const uint32 Expected = (d < 10.0f) ? uint32(d * 0.1f * 255.0f) : 255u;
			EXPECT_NEAR(fp32(Alpha(p->m_lPoints[i])), fp32(Expected), 1.0f) << i << " distance " << d;
			nChecked += (std::fabs(d - 4.0f) < 1e-3f) ? 1 : 0;
		}
		EXPECT_GT(nChecked, 10);
		EXPECT_EQ(Alpha(p->m_lPoints[20]), 102u);
	}
}
