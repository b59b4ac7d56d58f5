// The fuse along its path and the spark model: the wire's rings, the burnt end, the
// collapsed ring of a vertical segment, the streaks, the light, the path box and its
// markers, and the paths that draw nothing.
#include "EffectModelTestSupport.h"
#include "LogCapture.h"
#include "WModel_Fuse.h"
#include "WModel_FuseSparks.h"

#include "MMisc.h"
#include "Raster/MWireContainer.h"
#include "WObj_PosHistory.h"
#include "XRLight.h"

#include <bit>
#include <cmath>
#include <cstring>

using namespace NEffectModelTest;

namespace
{
struct CPathKey
{
	fp32 m_Time;
	CVec3Dfp32 m_Pos;
};

// An engine-path block of one sequence of plain keys (format 1000), unrotated.
std::vector<uint8> PathBlock(const std::vector<CPathKey>& _lKeys)
{
	std::vector<uint8> b;
	auto U32 = [&](uint32 _v) {
		for (int i = 0; i < 4; i++)
			b.push_back(uint8(_v >> (8 * i)));
	};
	U32(1000);
	U32(1);
	U32(uint32(_lKeys.size()));
	for (const CPathKey& k : _lKeys)
		for (fp32 v : {k.m_Time, k.m_Pos.x, k.m_Pos.y, k.m_Pos.z, 0.0f, 0.0f, 0.0f, 1.0f})
			U32(std::bit_cast<uint32>(v));
	return b;
}

// A debug wire container whose lines a test reads.
class CReadWires : public CWireContainer
{
public:
	using CWireContainer::m_lColors;
	using CWireContainer::m_lWires;
};

class Fuses : public CEffectFrame
{
protected:
	std::vector<uint8> m_lBlock; // the history reads it in place
	TPtr<CReferenceCount> m_spHolder;
	NTestSupport::CPutAside m_AsideWC{"GAMECONTEXT.CLIENT.WIRECONTAINER"};

	void SetUp() override
	{
		CEffectFrame::SetUp();
		static const char* const s_lNames[] = {"FuseWire", "FuseSparks"};
		NFuzzEffectModels::AddPlainSurfaces(m_SC.m_spSC, s_lNames, 2);
		m_Engine.SetVar(XR_ENGINE_DYNLIGHT, 1);
	}
	CWO_PosHistory* Path(const std::vector<CPathKey>& _lKeys)
	{
		m_lBlock = PathBlock(_lKeys);
		TPtr<CWO_PosHistory> spPath = new CWO_PosHistory;
		CMat4Dfp32 Base;
		Base.Unit();
		spPath->LoadPath(m_lBlock.data(), int(m_lBlock.size()), Base);
		m_spHolder = spPath.Get();
		return spPath.Get();
	}
	CXR_AnimStateRec At(fp32 _Time, int16 _Seed = 4)
	{
		CXR_AnimStateRec State(_Time, _Seed, 0, &m_spHolder);
		return State;
	}
	static int Markers(CReadWires* _pWC, uint32 _Color)
	{
		int n = 0;
		for (int i = 0; i < _pWC->GetNumSlots(); i++)
			if (_pWC->m_lWires[i].m_Duration > 0.0f && uint32(_pWC->m_lColors[2 * i]) == _Color)
			{
				EXPECT_FLOAT_EQ(_pWC->m_lWires[i].m_Duration, 0.1f);
				n++;
			}
		return n / 3; // an axis cross is three lines
	}
	int Lights() { return m_Engine.m_spWLS->GetNumDynamic(); }
};

const std::vector<CPathKey> g_lBend = {{0.0f, CVec3Dfp32(0, 0, 0)}, {1.0f, CVec3Dfp32(100, 0, 0)},
	{2.0f, CVec3Dfp32(100, 100, 0)}};
} // namespace

TEST_F(Fuses, AtTimeZeroTheWholePathIsWire)
{
	CXR_Model_Fuse* p = Create<CXR_Model_Fuse>("CTM:Fuse");
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(p->GetParam(8), 1);
	EXPECT_EQ(p->GetParam(10), 1);
	EXPECT_EQ(p->GetParam(11), 0);
	Path(g_lBend);
	m_Engine.m_spWLS->m_nDynamic = 0;
	CXR_AnimStateRec State = At(0.0f);
	Render(p, State);
	EXPECT_EQ(p->m_nSamples, 18);
	EXPECT_FLOAT_EQ(p->m_RingCount, 19.0f); // N + 1
	EXPECT_EQ(p->m_WireBuilder.m_nVertices, 4 * 19);
	EXPECT_EQ(p->m_WireBuilder.m_nTriangles, 6 * 18);
	EXPECT_EQ(p->m_WireBuilder.m_nRefused, 0);
	EXPECT_FALSE(p->m_bSparks);
	EXPECT_EQ(Lights(), 0);
	EXPECT_GT(NumVB(), 0);
	// Ring vertices lie 0.7 from their ring's centre; the last ring is the burning point.
	for (int v = 0; v < 4; v++)
		EXPECT_NEAR(p->m_WireBuilder.m_pV[4 * 18 + v].Length(), 0.7f, 1e-3f) << v;
	EXPECT_NEAR((p->m_WireBuilder.m_pV[4 * 18 + 3] - p->m_WireBuilder.m_pV[4 * 18]).Length(), 0.0f, 1e-5f);
	EXPECT_FLOAT_EQ(p->m_WireBuilder.m_pTV[4 * 18 + 3].k[0], 1.0f);
	EXPECT_FLOAT_EQ(p->m_WireBuilder.m_pTV[4 * 18].k[1], 18.0f);
}

TEST_F(Fuses, BurningAlongThePathAndAtItsEnd)
{
	CXR_Model_Fuse* p = Create<CXR_Model_Fuse>("CTM:Fuse");
	ASSERT_NE(p, nullptr);
	Path(g_lBend);
	// Half-way: the rings from the end back to the burning point, sparks and a light.
	m_Engine.m_spWLS->m_nDynamic = 0;
	CXR_AnimStateRec State = At(1.0f);
	Render(p, State);
	EXPECT_FLOAT_EQ(p->m_RingCount, 10.0f); // 9 samples beyond the time, and the burning point
	EXPECT_TRUE(p->m_bSparks);
	EXPECT_EQ(Lights(), 1);
	EXPECT_NEAR((m_Engine.m_spWLS->m_lDynamic[0].m_Pos - CVec3Dfp32(100, 0, 0)).Length(), 0.0f, 1.0f);
	// Every streak starts at the burning point.
	for (int s = 0; s < FUSE_NUMSTREAKS; s++)
	{
		EXPECT_EQ(p->m_lSparks[s * FUSE_STREAKPOINTS].m_Flags, uint32(CXR_BEAMFLAGS_BEGINCHAIN));
		EXPECT_LE((p->m_lSparks[s * FUSE_STREAKPOINTS + 4].m_Pos - p->m_LastRing.GetRow(3)).Length(), 30.0f + 1e-3f);
	}
	// At the end: no ring, no wire.
	State = At(2.0f);
	Render(p, State);
	EXPECT_FLOAT_EQ(p->m_RingCount, 0.0f);
	EXPECT_EQ(p->m_WireBuilder.m_nVertices, 0);
	// Past the end, and before the start: nothing at all.
	for (fp32 t : {2.5f, -0.5f})
	{
		State = At(t);
		Render(p, State);
		EXPECT_EQ(NumVB(), 0) << t;
		EXPECT_EQ(p->m_WireBuilder.m_nVertices, 0);
	}
}

TEST_F(Fuses, AVerticalSegmentCollapsesItsRing)
{
	CXR_Model_Fuse* p = Create<CXR_Model_Fuse>("CTM:Fuse");
	ASSERT_NE(p, nullptr);
	Path({{0.0f, CVec3Dfp32(0, 0, 0)}, {1.0f, CVec3Dfp32(0, 0, 100)}});
	CXR_AnimStateRec State = At(0.0f);
	Render(p, State);
	ASSERT_EQ(p->m_WireBuilder.m_nVertices, 4 * 13);
	for (int r = 0; r < 13; r++)
		for (int v = 1; v < 4; v++)
			EXPECT_EQ(p->m_WireBuilder.m_pV[4 * r + v], p->m_WireBuilder.m_pV[4 * r]) << r;
	EXPECT_TRUE(AllFinite());
}

TEST_F(Fuses, APathWithoutDurationOrKeysDrawsNothingAndBoxesItsEnds)
{
	TPtr<CReadWires> spWC = new CReadWires;
	spWC->Create(256);
	MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(spWC.Get()), "GAMECONTEXT.CLIENT.WIRECONTAINER");
	CXR_Model_Fuse* p = Create<CXR_Model_Fuse>("CTM:Fuse");
	ASSERT_NE(p, nullptr);
	Path({{0.0f, CVec3Dfp32(5, 6, 7)}, {0.0f, CVec3Dfp32(5, 6, 7)}});
	CXR_AnimStateRec State = At(0.0f);
	Render(p, State);
	EXPECT_EQ(p->m_WireBuilder.m_nVertices, 0);
	CBox3Dfp32 Box;
	const int nBefore = Markers(spWC, 0xFFFFFF00u);
	p->GetBound_Box(Box, &State);
	EXPECT_EQ(Markers(spWC, 0xFFFFFF00u) - nBefore, 2); // the start and the end
	EXPECT_EQ(Box.m_Min, CVec3Dfp32(0, 0, 0));
	EXPECT_EQ(Box.m_Max, CVec3Dfp32(0, 0, 0));

	// The bent path: its box in the space of the burning point, 2 x 3 + 1 samples and
	// the end.
	CWO_PosHistory* pBend = Path(g_lBend);
	State = At(1.0f);
	const int nBent = Markers(spWC, 0xFFFFFF00u);
	p->GetBound_Box(Box, &State);
	EXPECT_EQ(Markers(spWC, 0xFFFFFF00u) - nBent, 2 + 7);
	// The path's own cached positions at the time, the start and the end.
	CMat4Dfp32 Now, End;
	ASSERT_TRUE(pBend->GetCachedMatrix(0, 1.0f, Now));
	ASSERT_TRUE(pBend->GetCachedMatrix(0, 2.0f, End));
	EXPECT_LE(Box.m_Min.x, -Now.k[3][0] + 1e-3f);
	EXPECT_GE(Box.m_Max.y, End.k[3][1] - Now.k[3][1] - 1e-3f);
	EXPECT_GT(Box.m_Max.y, 50.0f);

	// No keys at all, nothing in the holder, something else in it: a zero box.
	Path({});
	p->GetBound_Box(Box, &State);
	EXPECT_EQ(Box.m_Max, CVec3Dfp32(0, 0, 0));
	Render(p, State);
	EXPECT_EQ(NumVB(), 0);
	m_spHolder = new CWireContainer;
	p->GetBound_Box(Box, &State);
	EXPECT_EQ(Box.m_Max, CVec3Dfp32(0, 0, 0));
}

TEST_F(Fuses, StreaksRepeatWithTheirPeriod)
{
	CXR_Model_FuseSparks* p = Create<CXR_Model_FuseSparks>("CTM:FuseSparks");
	ASSERT_NE(p, nullptr);
	// Streak 0 of seed 4 restarts (c = 0) at the time 0.2 - 0.2 R(6).
	const fp32 Restart = 0.2f - 0.2f * MFloat_GetRand(6);
	CXR_AnimStateRec State(Restart + 1e-6f, 4);
	State.m_AnimTime1 = 1.0f;
	const CMat4Dfp32 W = Translation(1.0f, 2.0f, 3.0f);
	m_Engine.m_spWLS->m_nDynamic = 0;
	Render(p, State, W, m_Unit);
	ASSERT_TRUE(p->m_bSparks);
	EXPECT_FLOAT_EQ(p->m_BoundRadius, 100.0f);
	EXPECT_EQ(Lights(), 1);
	for (int k = 0; k < FUSE_STREAKPOINTS; k++)
	{
		EXPECT_NEAR((p->m_lSparks[k].m_Pos - CVec3Dfp32(1, 2, 3)).Length(), 0.0f, 1e-3f) << k;
		EXPECT_GE(int(uint32(p->m_lSparks[k].m_Color) >> 24), 254);
		EXPECT_NEAR(p->m_lSparks[k].m_Width, std::sin(3.14159265f * fp32(k) / 4.0f), 1e-5f);
	}
	// Just before it restarts the streak is longest (50 x 0.2 = 10) and nearly clear.
	State.m_AnimTime0 = Restart + 0.2f - 1e-4f;
	Render(p, State, W, m_Unit);
	EXPECT_NEAR((p->m_lSparks[0].m_Pos - CVec3Dfp32(1, 2, 3)).Length(), 10.0f, 1e-2f);
	EXPECT_LE(int(uint32(p->m_lSparks[0].m_Color) >> 24), 1);
	// Time 0: no sparks, no light; no end time or past it: nothing.
	for (fp32 t : {0.0f, 1.5f})
	{
		m_Engine.m_spWLS->m_nDynamic = 0;
		State.m_AnimTime0 = t;
		Render(p, State, W, m_Unit);
		EXPECT_FALSE(p->m_bSparks) << t;
		EXPECT_EQ(NumVB(), 0) << t;
	}
	EXPECT_EQ(Lights(), 1); // the light wants only a time above 0
	State.m_AnimTime0 = 0.5f;
	State.m_AnimTime1 = 0.0f;
	Render(p, State, W, m_Unit);
	EXPECT_EQ(NumVB(), 0);
}
