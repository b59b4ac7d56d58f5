// The sprite and volume fire (which submit nothing), the teleport streamers and the
// wire path along an engine path.
#include "EffectModelTestSupport.h"
#include "ModelHistory.h"
#include "WModel_Sprite2.h"
#include "WModel_TeleportSuck.h"
#include "WModel_WirePath.h"
#include "WObj_PosHistory.h"

#include <bit>

using namespace NEffectModelTest;

namespace
{
const char* const g_lSurfaces[] = {"SpriteSurf", "FireBall01", "FuseWire", "Rope"};

class SpriteTeleportWire : public CEffectFrame
{
protected:
	void SetUp() override
	{
		CEffectFrame::SetUp();
		NFuzzEffectModels::AddPlainSurfaces(m_SC.m_spSC, g_lSurfaces, 4);
	}
	template <class T>
	T* Make(const char* _pSuffix, const char* _pKeys)
	{
		std::string Res = std::string("CTM:") + _pSuffix + ((_pKeys && *_pKeys) ? ":" : "") + (_pKeys ? _pKeys : "");
		T* p = Create<T>(Res.c_str());
		EXPECT_NE(p, nullptr) << Res;
		return p;
	}
};

// A path block of one sequence of plain keys (time, position, identity rotation).
std::vector<uint8> PathBlock(const std::vector<std::pair<fp32, CVec3Dfp32>>& _lKeys)
{
	std::vector<uint8> b;
	auto U32 = [&](uint32 _v) {
		for (int i = 0; i < 4; i++)
			b.push_back(uint8(_v >> (8 * i)));
	};
	U32(1000);
	U32(1);
	U32(uint32(_lKeys.size()));
	for (const auto& K : _lKeys)
		for (fp32 v : {K.first, K.second.x, K.second.y, K.second.z, 0.0f, 0.0f, 0.0f, 1.0f})
			U32(std::bit_cast<uint32>(v));
	return b;
}
} // namespace

TEST_F(SpriteTeleportWire, SpriteKeysAndFadeButNoGeometry)
{
	CXR_Model_Sprite2* p = Make<CXR_Model_Sprite2>("Sprite2", "SU=SpriteSurf#50,FLG=0x21");
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(p->m_iSurface, m_SC.m_spSC->GetSurfaceID("SpriteSurf"));
	EXPECT_FLOAT_EQ(p->m_PriorityOffset, 1.0f);
	EXPECT_EQ(p->m_Flags, 0x21);
	CXR_Model_Sprite2* q = Make<CXR_Model_Sprite2>("Sprite2", "SU=SpriteSurf 25");
	ASSERT_NE(q, nullptr);
	EXPECT_FLOAT_EQ(q->m_PriorityOffset, 0.75f);
	CXR_Model_Sprite2* r = Make<CXR_Model_Sprite2>("Sprite2", "");
	ASSERT_NE(r, nullptr);
	EXPECT_FLOAT_EQ(r->m_PriorityOffset, 0.5f);

	p->m_FadeTime = 0.5f;
	p->m_FadeTimeInv = 2.0f;
	CXR_AnimStateRec A(0.25f, 7, 0);
	A.m_AnimTime1 = 1.0f;
	Render(p, A);
	EXPECT_FLOAT_EQ(p->m_Fade, 0.5f);
	EXPECT_EQ(p->m_lSeed[0], 7);
	EXPECT_EQ(p->m_lSeed[1], 7);
	EXPECT_EQ(p->m_VBBuilder.m_nTriangles, 2);
	EXPECT_EQ(p->m_VBBuilder.m_nVertices, 0);
	EXPECT_EQ(NumVB(), 0);

	CXR_Model_VolumeFire* f = Make<CXR_Model_VolumeFire>("VolumeFire", "ignored");
	ASSERT_NE(f, nullptr);
	EXPECT_EQ(f->m_iSurface, m_SC.m_spSC->GetSurfaceID("FireBall01"));
	Render(f, A);
	EXPECT_EQ(NumVB(), 0);
}

TEST_F(SpriteTeleportWire, TeleportStreamersConverge)
{
	CXR_Model_TeleportSuck* p = Make<CXR_Model_TeleportSuck>("TeleportSuck", "");
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(p->m_iSurface, m_SC.m_spSC->GetSurfaceID("Electric1"));
	const CMat4Dfp32 W = Translation(100, 50, 0);

	// At T <= 0 every point lies on its streamer's start, with width and alpha 0.
	for (fp32 T : {0.0f, -0.5f})
	{
		CXR_AnimStateRec A(T, 11, 0);
		A.m_AnimTime1 = 1.0f;
		Render(p, A, W, m_Unit);
		ASSERT_EQ(p->m_nPoints, 200);
		EXPECT_EQ(NumVB(), 0); // nothing visible: the beam builder draws no band
		for (int i = 0; i < 200; i++)
		{
			EXPECT_EQ(p->m_lPoints[i].m_Width, 0.0f);
			EXPECT_EQ(uint32(p->m_lPoints[i].m_Color) >> 24, 0u);
			EXPECT_EQ(p->m_lPoints[i].m_Pos, p->m_lPoints[i - i % 10].m_Pos);
			EXPECT_NEAR((p->m_lPoints[i].m_Pos - p->m_Origin).Length(), 20.0f, 1e-3f);
		}
	}
	EXPECT_EQ(p->m_Target, CVec3Dfp32(100, 50, 10));
	EXPECT_NEAR((p->m_Origin - CVec3Dfp32(100, 50, 30)).Length(), 100.0f, 50.0f);

	// Duration 1: a streamer's head is at progress (T - 0.4 r) / 0.465, clamped to 1;
	// its width is 3 sin(p^2 pi).
	for (fp32 T : {0.2f, 0.4f, 0.465f, 0.7f})
	{
		CXR_AnimStateRec A(T, 11, 0);
		A.m_AnimTime1 = 1.0f;
		Render(p, A, W, m_Unit);
		for (int s = 0; s < 20; s++)
		{
			const fp32 r = MFloat_GetRand(11 + s);
			const fp32 Progress = std::min(std::max((T - 0.4f * r) / 0.465f, 0.0f), 1.0f);
			EXPECT_NEAR(p->m_lPoints[10 * s].m_Width, 3.0f * std::sin(Progress * Progress * fp32(M_PI)), 1e-4f) << T;
			EXPECT_EQ(p->m_lPoints[10 * s].m_Flags, uint32(CXR_BEAMFLAGS_BEGINCHAIN));
			EXPECT_EQ(p->m_lPoints[10 * s + 9].m_Width, 0.0f);
			if (Progress == 1.0f)
			{
				EXPECT_NEAR((p->m_lPoints[10 * s].m_Pos - p->m_Target).Length(), 0.0f, 1e-3f);
			}
		}
	}
	EXPECT_GT(NumVB(), 0);

	// Only the first two octaves count; the noise stays in [0, 1].
	for (int i = 0; i < 200; i++)
	{
		p->m_iSeed = i * 7;
		const fp32 lAmp[8] = {1, 1, 0, 0, 0, 0, 0, 0};
		const fp32 n = p->Noise(lAmp, 0.5f, fp32(i) * 0.137f - 10.0f);
		EXPECT_GE(n, 0.0f);
		EXPECT_LE(n, 1.0f);
	}
	// A duration of 0 (or below) divides nothing: no points.
	CXR_AnimStateRec Z(0.5f, 11, 0);
	Render(p, Z, W, m_Unit);
	EXPECT_EQ(p->m_nPoints, 0);
	EXPECT_EQ(NumVB(), 0);
}

TEST_F(SpriteTeleportWire, WirePathAlongAnEnginePath)
{
	CXR_Model_WirePath* p = Make<CXR_Model_WirePath>("WirePath", "");
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(p->m_iSurface, m_SC.m_spSC->GetSurfaceID("FuseWire"));
	EXPECT_EQ(p->m_Radius, 1.0f);
	EXPECT_EQ(p->m_nSides, 3);
	EXPECT_EQ(p->m_nSegmentsPerKey, 4);
	for (int i = 0; i < 12; i++)
		EXPECT_EQ(p->GetParam(i), (i == 8) ? 1 : 0) << i;

	// Five keyframes along x, one second apart: n = 20 rings.
	std::vector<std::pair<fp32, CVec3Dfp32>> lKeys;
	for (int i = 0; i < 5; i++)
		lKeys.push_back({fp32(i), CVec3Dfp32(10.0f * fp32(i), 0, 0)});
	const std::vector<uint8> Block = PathBlock(lKeys);
	TPtr<CWO_PosHistory> spPath = new CWO_PosHistory;
	CMat4Dfp32 Base;
	Base.Unit();
	spPath->LoadPath(Block.data(), int(Block.size()), Base);
	TPtr<CReferenceCount> spSlot(spPath.Get());

	CXR_AnimStateRec A(0.0f, 0, 0, &spSlot);
	Render(p, A);
	EXPECT_EQ(p->m_nRings, 20);
	EXPECT_EQ(p->m_VBBuilder.m_MaxVertices, 84);
	EXPECT_EQ(p->m_VBBuilder.m_MaxTriangles, 120);
	// At T 0 the whole path: 21 rings of 4 vertices.
	ASSERT_EQ(NumVB(), 1);
	EXPECT_EQ(VB(0)->m_nV, 84);
	EXPECT_EQ(VB(0)->m_nPrim, 120);
	auto XRange = [](const CXR_VertexBuffer* _pVB, fp32& _Min, fp32& _Max) {
		_Min = 1e30f;
		_Max = -1e30f;
		for (int v = 0; v < _pVB->m_nV; v++)
		{
			_Min = std::min(_Min, _pVB->m_pV[v].x);
			_Max = std::max(_Max, _pVB->m_pV[v].x);
		}
	};
	fp32 Lo, Hi;
	XRange(VB(0), Lo, Hi);
	// The path's cache holds 20 samples from time 0 on, the last at 3.8 s: the tube
	// reaches it, and its first two rings (end and 3.8 s, one place) have no radius.
	EXPECT_NEAR(Lo, 0.0f, 1e-3f);
	EXPECT_GT(Hi, 37.9f);
	EXPECT_LE(Hi, 40.0f);
	// Every other ring lies 1 unit around the path.
	for (int v = 8; v < VB(0)->m_nV; v++)
		EXPECT_NEAR(std::sqrt(VB(0)->m_pV[v].y * VB(0)->m_pV[v].y + VB(0)->m_pV[v].z * VB(0)->m_pV[v].z), 1.0f, 1e-4f)
			<< v;

	// Halfway: the half from the middle to the end, 11 rings.
	CXR_AnimStateRec H(2.0f, 0, 0, &spSlot);
	Render(p, H);
	ASSERT_EQ(NumVB(), 1);
	EXPECT_EQ(VB(0)->m_nV, 44);
	EXPECT_EQ(VB(0)->m_nPrim, 60);
	XRange(VB(0), Lo, Hi);
	EXPECT_NEAR(Lo, 20.0f, 1e-3f);
	EXPECT_GT(Hi, 37.9f);

	// At the end, before the start or past it: nothing.
	for (fp32 T : {4.0f, -0.1f, 4.1f})
	{
		CXR_AnimStateRec E(T, 0, 0, &spSlot);
		Render(p, E);
		EXPECT_EQ(NumVB(), 0) << T;
	}
	// A data slot holding anything but an engine path draws nothing.
	TPtr<CReferenceCount> spOther(new CModelHistory);
	CXR_AnimStateRec O(0.0f, 0, 0, &spOther);
	Render(p, O);
	EXPECT_EQ(NumVB(), 0);
	CXR_AnimStateRec N(0.0f);
	Render(p, N);
	EXPECT_EQ(NumVB(), 0);
}

TEST_F(SpriteTeleportWire, WirePathDegenerateAndRefusedPaths)
{
	// A vertical segment: the ring's sides come from the world z axis, so they vanish.
	CXR_Model_WirePath* p = Make<CXR_Model_WirePath>("WirePath", "Rope,2,1,4,2,2");
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(p->m_iSurface, m_SC.m_spSC->GetSurfaceID("Rope"));
	EXPECT_EQ(p->m_Radius, 2.0f);
	EXPECT_EQ(p->m_nSides, 4);
	EXPECT_EQ(p->m_UScale, 0.5f);
	const std::vector<uint8> Up = PathBlock({{0.0f, CVec3Dfp32(0, 0, 0)}, {1.0f, CVec3Dfp32(0, 0, 10)}});
	TPtr<CWO_PosHistory> spUp = new CWO_PosHistory;
	CMat4Dfp32 Base;
	Base.Unit();
	spUp->LoadPath(Up.data(), int(Up.size()), Base);
	TPtr<CReferenceCount> spSlot(spUp.Get());
	CXR_AnimStateRec A(0.0f, 0, 0, &spSlot);
	Render(p, A);
	ASSERT_EQ(NumVB(), 1);
	for (int v = 0; v < VB(0)->m_nV; v++)
	{
		EXPECT_NEAR(VB(0)->m_pV[v].x, 0.0f, 1e-4f);
		EXPECT_NEAR(VB(0)->m_pV[v].y, 0.0f, 1e-4f);
	}

	// Paths that give no tube: all keys at time 0, one ring, too many vertices.
	const std::vector<uint8> Flat = PathBlock({{0.0f, CVec3Dfp32(0, 0, 0)}, {0.0f, CVec3Dfp32(5, 0, 0)}});
	TPtr<CWO_PosHistory> spFlat = new CWO_PosHistory;
	spFlat->LoadPath(Flat.data(), int(Flat.size()), Base);
	TPtr<CReferenceCount> spFlatSlot(spFlat.Get());
	CXR_AnimStateRec F(0.0f, 0, 0, &spFlatSlot);
	Render(p, F);
	EXPECT_EQ(NumVB(), 0);

	const std::vector<uint8> One = PathBlock({{1.0f, CVec3Dfp32(0, 0, 0)}});
	TPtr<CWO_PosHistory> spOne = new CWO_PosHistory;
	spOne->LoadPath(One.data(), int(One.size()), Base);
	TPtr<CReferenceCount> spOneSlot(spOne.Get());
	CXR_AnimStateRec O(0.5f, 0, 0, &spOneSlot);
	Render(p, O);
	EXPECT_EQ(NumVB(), 0);

	CXR_Model_WirePath* Big = Make<CXR_Model_WirePath>("WirePath", "Rope,1,20000,20");
	ASSERT_NE(Big, nullptr);
	ConsoleClear();
	for (int i = 0; i < 2; i++)
	{
		CXR_AnimStateRec B(0.0f, 0, 0, &spSlot);
		Render(Big, B);
		EXPECT_EQ(NumVB(), 0);
	}
	EXPECT_EQ(ConsoleCount("CXR_Model_WirePath: a tube of 40000 rings"), 1);
}
