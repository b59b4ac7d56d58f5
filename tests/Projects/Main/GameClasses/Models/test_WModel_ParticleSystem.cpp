// The particle-system family: construction and its particle texture, detail levels by
// view depth, the modes of the fires, the bursts' ends, the explosion's size byte,
// and vertex fog.
#include "EffectModelTestSupport.h"
#include "LogCapture.h"
#include "TestViewClip.h"
#include "WModel_ParticleSystem.h"

#include "Raster/MRC_Attributes.h"
#include "Raster/MTextureContainer_Plain.h"
#include "XRFogState.h"

#include <algorithm>
#include <cmath>

using namespace NEffectModelTest;

namespace
{
const char* const g_lFamily[] = {"CXR_Model_Particles_TorchFire", "CXR_Model_Particles_FireWall",
	"CXR_Model_Particles_SmallFire", "CXR_Model_Particles_InfernoFlare", "CXR_Model_Particles_Sparkles",
	"CXR_Model_Particles_Explosion", "CXR_Model_Particles_Teleporter", "CXR_Model_Particles_Explosion2",
	"CXR_Model_Particles_Explosion2b", "CXR_Model_Particles_Blood"};

// Vertex fog of one fixed colour wherever it is asked.
class CFixedFog : public CXR_FogState
{
public:
	uint32 m_Fog = 0;
	bool VertexFog_Eval(int _nV, const CVec3Dfp32*, const CVec3Dfp32*, CPixel32* _pFog, int, int) override
	{
		for (int i = 0; i < _nV; i++)
			_pFog[i] = CPixel32(m_Fog);
		return m_Fog != 0;
	}
};

spCImage Flat4x4()
{
	spCImage spImage = new CImage;
	spImage->Create(4, 4, IMAGE_FORMAT_RGBA32, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	spImage->Fill(spImage->GetClipRect(), 0xFFFFFFFF);
	return spImage;
}

class ParticleSystem : public CEffectFrame
{
protected:
	spCTextureContainer_Plain m_spSoft;
	int m_SoftID = 0;
	NTestSupport::CTestViewClip m_ViewClip;
	CFixedFog m_Fog;

	void SetUp() override
	{
		CEffectFrame::SetUp();
		m_spSoft = new CTextureContainer_Plain;
		m_SoftID = m_spSoft->GetTextureID(m_spSoft->AddTexture(Flat4x4(), CTC_TextureProperties(), 1, "P_SOFT1"));
	}
	void TearDown() override { m_Engine.m_pFogState = nullptr; }

	TPtr<CXR_Model_ParticleSystem> Make(const char* _pClass)
	{
		TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject(_pClass);
		return TPtr<CXR_Model_ParticleSystem>(dynamic_cast<CXR_Model_ParticleSystem*>(spObj.Get()));
	}
	// One frame at depth _z in front of the camera (view matrix unit), seen through
	// the view clip; null anim state when _pState is null.
	void Draw(CXR_Model* _pModel, CXR_AnimStateRec* _pState, fp32 _z = 100.0f, const CMat4Dfp32* _pWMat = nullptr)
	{
		const CMat4Dfp32 W = _pWMat ? *_pWMat : Translation(0.0f, 0.0f, _z);
		m_spVBM->Begin(&m_RC);
		_pModel->OnRender(&m_Engine, &m_RC, m_spVBM, &m_ViewClip, nullptr, _pState, W, m_Unit, 0);
	}
	// Every vertex alpha of the frame, buffer after buffer.
	std::vector<int> Alphas()
	{
		std::vector<int> l;
		for (int i = 0; i < NumVB(); i++)
			for (int v = 0; VB(i)->m_pCol && v < VB(i)->m_nV; v++)
				l.push_back(int(uint32(VB(i)->m_pCol[v]) >> 24));
		return l;
	}
	int NumVertices()
	{
		int n = 0;
		for (int i = 0; i < NumVB(); i++)
			n += VB(i)->m_nV;
		return n;
	}
	// The first corner of each particle of buffer _iVB (_nCorners vertices a particle).
	std::vector<CVec3Dfp32> Corners(int _iVB, int _nCorners)
	{
		std::vector<CVec3Dfp32> l;
		for (int v = 0; v < VB(_iVB)->m_nV; v += _nCorners)
			l.push_back(VB(_iVB)->m_pV[v]);
		return l;
	}
	// The size given for the first particle of buffer _iVB: the point-particle
	// builder's quads reach a quarter of it either side (corner 0 to corner 1 is half).
	fp32 QuadSide(int _iVB) { return 2.0f * (VB(_iVB)->m_pV[1] - VB(_iVB)->m_pV[0]).Length(); }
};
} // namespace

TEST_F(ParticleSystem, ConstructionFindsTheParticleTextureAndHoldsItsContainer)
{
	const int nBefore = m_spSoft->MRTC_ReferenceCount();
	TPtr<CXR_Model_ParticleSystem> sp = Make("CXR_Model_Particles_FireWall");
	ASSERT_TRUE(sp);
	EXPECT_EQ(sp->m_TextureID, m_SoftID);
	EXPECT_EQ(sp->m_spTextureContainer.Get(), static_cast<CTextureContainer*>(m_spSoft.Get()));
	EXPECT_EQ(m_spSoft->MRTC_ReferenceCount(), nBefore + 1);
	EXPECT_EQ(sp->GetModelValue(nullptr), 1);
	EXPECT_FLOAT_EQ(sp->GetBound_Sphere(nullptr), 16.0f);
	EXPECT_FLOAT_EQ(sp->m_RenderInfo.m_BasePriority_Transparent, 15.0f);
	CXR_AnimStateRec State(0.5f);
	Draw(sp, &State);
	ASSERT_GT(NumVB(), 0);
	EXPECT_EQ(VB(0)->m_pAttrib->m_TextureID[0], m_SoftID);
	EXPECT_EQ(VB(0)->m_pAttrib->m_RasterMode, CRC_RASTERMODE_ALPHAADD);
	EXPECT_EQ(VB(0)->m_pAttrib->m_Flags & 4u, 0u);
	sp = nullptr;
	EXPECT_EQ(m_spSoft->MRTC_ReferenceCount(), nBefore);
}

TEST_F(ParticleSystem, ConstructionFailures)
{
	{
		NTestSupport::CPutAside Aside("SYSTEM.TEXTURECONTEXT");
		try
		{
			Make("CXR_Model_Particles_Blood");
			ADD_FAILURE() << "no exception";
		}
		catch (CCException& _Ex)
		{
			EXPECT_STREQ(_Ex.GetMessage(), "No texture-context available.");
		}
	}
	// A container nobody holds.
	m_spSoft = nullptr;
	CTextureContainer_Plain* pLoose = new CTextureContainer_Plain;
	pLoose->AddTexture(Flat4x4(), CTC_TextureProperties(), 1, "P_SOFT1");
	ASSERT_EQ(pLoose->MRTC_ReferenceCount(), 0);
	try
	{
		Make("CXR_Model_Particles_Sparkles");
		ADD_FAILURE() << "no exception";
	}
	catch (CCException& _Ex)
	{
		EXPECT_STREQ(_Ex.GetMessage(), "Particle-texture's TC have zero owners.");
	}
	TPtr<CTextureContainer_Plain> spLoose(pLoose); // frees it
}

TEST_F(ParticleSystem, MissingTextureWarnsInTheSystemLogAndDrawsWithTextureZero)
{
	m_spSoft = nullptr;
	NTestSupport::CLogCapture Log;
	TPtr<CXR_Model_ParticleSystem> sp = Make("CXR_Model_Particles_SmallFire");
	ASSERT_TRUE(sp);
	EXPECT_TRUE(Log.m_spLog->Has("\xA7" "cf80WARNING: Particle-texture not found (PARTICLE_SOFT1)"));
	EXPECT_EQ(sp->m_TextureID, 0);
	EXPECT_FALSE(sp->m_spTextureContainer);
	CXR_AnimStateRec State(0.5f);
	Draw(sp, &State);
	ASSERT_GT(NumVB(), 0);
	EXPECT_EQ(VB(0)->m_pAttrib->m_TextureID[0], 0);
}

TEST_F(ParticleSystem, WithoutAnAnimStateTheClockDrivesAllButBlood)
{
	// The clock's time base is far past the bursts' 40 ticks; the fires and columns
	// draw from it, and blood needs its anim state.
	for (const char* pClass : g_lFamily)
	{
		TPtr<CXR_Model_ParticleSystem> sp = Make(pClass);
		ASSERT_TRUE(sp) << pClass;
		Draw(sp, nullptr);
		const std::string Name(pClass);
		const bool bBurst = Name.find("Sparkles") != std::string::npos || Name.find("Explosion") != std::string::npos;
		if (Name == "CXR_Model_Particles_Blood" || bBurst)
			EXPECT_EQ(NumVB(), 0) << pClass;
		else
			EXPECT_GT(NumVB(), 0) << pClass;
	}
	// Blood with its anim state: five particles of 0xFF600000, f = 0.05 x 20 t + 3 apart.
	TPtr<CXR_Model_ParticleSystem> spBlood = Make("CXR_Model_Particles_Blood");
	CXR_AnimStateRec State(1.0f, 7);
	Draw(spBlood, &State);
	ASSERT_EQ(NumVB(), 1);
	ASSERT_EQ(VB(0)->m_nV, 20);
	for (int v = 0; v < 20; v++)
		EXPECT_EQ(uint32(VB(0)->m_pCol[v]), 0xFF600000u);
	EXPECT_NEAR(QuadSide(0), 3.0f, 1e-4f);
	const fp32 f = 0.05f * 20.0f + 3.0f;
	const CVec3Dfp32 d = VB(0)->m_pV[4] - VB(0)->m_pV[0];
	const CVec3Dfp32 e = (CVec3Dfp32(CXR_Model_ParticleSystem::R(10), CXR_Model_ParticleSystem::R(11),
							  CXR_Model_ParticleSystem::R(12)) -
							 CVec3Dfp32(CXR_Model_ParticleSystem::R(7), CXR_Model_ParticleSystem::R(8),
								 CXR_Model_ParticleSystem::R(9))) *
						 f;
	EXPECT_NEAR((d - e).Length(), 0.0f, 1e-4f);
}

TEST_F(ParticleSystem, BurstsDrawUpToTheirLastTick)
{
	const struct
	{
		const char* m_pClass;
		fp32 m_LastTime; // seconds: 36 or 40 ticks of 20 a second
	} lCases[] = {{"CXR_Model_Particles_Explosion", 2.0f}, {"CXR_Model_Particles_Explosion2", 2.0f},
		{"CXR_Model_Particles_Explosion2b", 2.0f}};
	// The sparkles' last waves end before their cut at 36 ticks: at 31 the last hot
	// sparks show, after 36 nothing is drawn.
	TPtr<CXR_Model_ParticleSystem> spSparkles = Make("CXR_Model_Particles_Sparkles");
	CXR_AnimStateRec Late(1.55f), Past(1.81f);
	Draw(spSparkles, &Late);
	EXPECT_GT(NumVB(), 0);
	Draw(spSparkles, &Past);
	EXPECT_EQ(NumVB(), 0);
	for (const auto& C : lCases)
	{
		TPtr<CXR_Model_ParticleSystem> sp = Make(C.m_pClass);
		CXR_AnimStateRec At(C.m_LastTime), After(C.m_LastTime + 0.01f), Early(0.6f);
		Draw(sp, &Early);
		EXPECT_GT(NumVB(), 0) << C.m_pClass;
		Draw(sp, &At);
		EXPECT_GT(NumVB(), 0) << C.m_pClass;
		Draw(sp, &After);
		EXPECT_EQ(NumVB(), 0) << C.m_pClass;
	}
}

TEST_F(ParticleSystem, DetailFollowsTheViewDepth)
{
	TPtr<CXR_Model_ParticleSystem> spWall = Make("CXR_Model_Particles_FireWall");
	CXR_AnimStateRec State(0.5f);
	Draw(spWall, &State, 600.0f);
	ASSERT_EQ(NumVB(), 1);
	EXPECT_EQ(VB(0)->m_nV, 20 * 4);
	EXPECT_NEAR(QuadSide(0), 64.0f, 1e-3f);
	Draw(spWall, &State, 50.0f);
	ASSERT_EQ(NumVB(), 6);
	EXPECT_EQ(NumVertices(), 120 * 4);
	const fp32 lSides[6] = {64.0f, 48.0f, 24.0f, 2.0f, 1.6f, 1.0f};
	for (int b = 0; b < 6; b++)
		EXPECT_NEAR(QuadSide(b), lSides[b], 1e-3f) << b;

	TPtr<CXR_Model_ParticleSystem> spTele = Make("CXR_Model_Particles_Teleporter");
	Draw(spTele, &State, 356.0f);
	ASSERT_EQ(NumVB(), 1);
	EXPECT_EQ(VB(0)->m_nV, 40 * 4);
	Draw(spTele, &State, 95.0f);
	ASSERT_EQ(NumVB(), 8);
	EXPECT_EQ(NumVertices(), 320 * 4);
	// Each particle's alpha follows its height in the column: |z| = 51.2 q^2 and the
	// alpha is 4 (64 - |u|) with u = 64 q, limited to 0..192; at the ends it is 0.
	for (int b = 0; b < 8; b++)
		for (int v = 0; v < VB(b)->m_nV; v += 4)
		{
			CVec3Dfp32 c(0, 0, 0);
			for (int k = 0; k < 4; k++)
				c += VB(b)->m_pV[v + k] * 0.25f;
			const fp32 u = 64.0f * std::sqrt(std::fabs(c.z - 95.0f) / 51.2f);
			const int Expected = std::min(std::max(int((64.0f - u) * 4.0f), 0), 192);
			const int Alpha = int(uint32(VB(b)->m_pCol[v]) >> 24);
			EXPECT_NEAR(Alpha, Expected, 3) << b << " " << v;
			if (u > 63.9f)
			{
				EXPECT_LE(Alpha, 1);
			}
		}
}

TEST_F(ParticleSystem, ModesTurnTheFiresSidewaysAndTheMirrorBitFlipsThem)
{
	// Particle offsets from the batch's first particle (same size, so the corner
	// offsets cancel): mode 0 (x, y, up), mode 1 (side, y, x), mode 2 (x, side, y),
	// side = k x (up + c), negated under the mirror bit.
	const struct
	{
		const char* m_pClass;
		int m_nCorners;
		fp32 m_k;
	} lCases[] = {{"CXR_Model_Particles_FireWall", 4, 0.8f}, {"CXR_Model_Particles_SmallFire", 3, 1.0f},
		{"CXR_Model_Particles_TorchFire", 3, 0.8f}};
	for (const auto& C : lCases)
	{
		TPtr<CXR_Model_ParticleSystem> sp = Make(C.m_pClass);
		auto Offsets = [&](int16 _Anim0) {
			CXR_AnimStateRec State(0.73f, _Anim0);
			Draw(sp, &State, 200.0f);
			// The first 20 particles: one batch (the torch's first group) of one size.
			std::vector<CVec3Dfp32> l = Corners(0, C.m_nCorners);
			l.resize(std::min(l.size(), size_t(20)));
			for (CVec3Dfp32& p : l)
				p -= Corners(0, C.m_nCorners)[0];
			return l;
		};
		const std::vector<CVec3Dfp32> l0 = Offsets(0), l1 = Offsets(1), l2 = Offsets(2), lM = Offsets(0x101);
		ASSERT_EQ(l0.size(), 20u);
		for (size_t i = 1; i < l0.size(); i++)
		{
			EXPECT_NEAR(l1[i].x, C.m_k * l0[i].z, 1e-3f) << C.m_pClass << i;
			EXPECT_NEAR(l1[i].y, l0[i].y, 1e-3f);
			EXPECT_NEAR(l1[i].z, l0[i].x, 1e-3f);
			EXPECT_NEAR(l2[i].x, l0[i].x, 1e-3f);
			EXPECT_NEAR(l2[i].y, C.m_k * l0[i].z, 1e-3f);
			EXPECT_NEAR(l2[i].z, l0[i].y, 1e-3f);
			EXPECT_NEAR(lM[i].x, -C.m_k * l0[i].z, 1e-3f);
		}
	}
}

TEST_F(ParticleSystem, ExplosionSizeByteAndFireOnlyBit)
{
	TPtr<CXR_Model_ParticleSystem> sp = Make("CXR_Model_Particles_Explosion");
	auto Frame = [&](int _Anim1) {
		CXR_AnimStateRec State(0.5f, 3, int16(uint16(_Anim1)));
		Draw(sp, &State, 2000.0f);
	};
	Frame(0);
	ASSERT_EQ(NumVB(), 4); // two smoke batches, two fire batches
	EXPECT_EQ(VB(0)->m_pAttrib->m_RasterMode, CRC_RASTERMODE_ALPHABLEND);
	EXPECT_EQ(VB(2)->m_pAttrib->m_RasterMode, CRC_RASTERMODE_ALPHAADD);
	const fp32 Side1 = QuadSide(2);
	Frame(0x8000);
	ASSERT_EQ(NumVB(), 2);
	EXPECT_EQ(VB(0)->m_pAttrib->m_RasterMode, CRC_RASTERMODE_ALPHAADD);
	EXPECT_NEAR(QuadSide(0), Side1, 1e-3f);
	// The first fire batch's spread at T = 10: sqrt(0.25) x 40 a + 8, so the particles'
	// offsets across x and y grow from 28 (a = 1) to 88 (a = 4).
	const std::vector<CVec3Dfp32> lNarrow = Corners(0, 3);
	// Low byte 3: scale 4 on sizes (32 a, 10 a); 255: scale 256.
	Frame(0x8003);
	EXPECT_NEAR(QuadSide(0) / Side1, 4.0f, 1e-3f);
	EXPECT_NEAR(QuadSide(1) / Side1, 4.0f * 10.0f / 32.0f, 1e-3f);
	const std::vector<CVec3Dfp32> lWide = Corners(0, 3);
	ASSERT_EQ(lWide.size(), lNarrow.size());
	for (size_t i = 1; i < lWide.size(); i++)
	{
		EXPECT_NEAR(lWide[i].x - lWide[0].x, (lNarrow[i].x - lNarrow[0].x) * 88.0f / 28.0f, 1e-3f) << i;
		EXPECT_NEAR(lWide[i].y - lWide[0].y, (lNarrow[i].y - lNarrow[0].y) * 88.0f / 28.0f, 1e-3f) << i;
	}
	Frame(0x80FF);
	EXPECT_NEAR(QuadSide(0) / Side1, 256.0f, 1e-2f);
}

TEST_F(ParticleSystem, SparklesDrawABlendedPassThenAnAddedOne)
{
	TPtr<CXR_Model_ParticleSystem> sp = Make("CXR_Model_Particles_Sparkles");
	CXR_AnimStateRec State(0.6f, 5); // T = 12: waves 0..3 of pass 1 have L = 5.3 .. 1.3
	Draw(sp, &State, 100.0f);
	ASSERT_EQ(NumVB(), 2);
	EXPECT_EQ(VB(0)->m_pAttrib->m_RasterMode, CRC_RASTERMODE_ALPHABLEND);
	EXPECT_EQ(VB(1)->m_pAttrib->m_RasterMode, CRC_RASTERMODE_ALPHAADD);
	EXPECT_EQ(VB(0)->m_nV, 16 * 3); // 4 waves of 4 triangles
	// Pass 2: p = 0 all four waves (L = 12 .. 9), p = 1 all four (L = 24 .. 18).
	EXPECT_EQ(VB(1)->m_nV, 48 * 3);
	for (int v = 0; v < VB(0)->m_nV; v++)
		EXPECT_EQ(uint32(VB(0)->m_pCol[v]) & 0xFFFFFFu, 0u);
}

TEST_F(ParticleSystem, FogHidesAtFullAmountAndDimsAllButFireWallAndBlood)
{
	m_Engine.m_pFogState = &m_Fog;
	m_ViewClip.m_Info.m_Flags = 2;
	for (const char* pClass : g_lFamily)
	{
		TPtr<CXR_Model_ParticleSystem> sp = Make(pClass);
		CXR_AnimStateRec State(0.5f, 9);
		m_Fog.m_Fog = 0;
		Draw(sp, &State);
		const std::vector<int> lClear = Alphas();
		ASSERT_FALSE(lClear.empty()) << pClass;
		m_Fog.m_Fog = 0x80102030;
		Draw(sp, &State);
		const std::vector<int> lFogged = Alphas();
		ASSERT_EQ(lFogged.size(), lClear.size()) << pClass;
		const bool bKeeps = std::string(pClass) == "CXR_Model_Particles_FireWall" ||
							std::string(pClass) == "CXR_Model_Particles_Blood";
		// Without fog an alpha a is a x 255 >> 8, with fog 0x80 it is a x 127 >> 8.
		for (size_t i = 0; i < lClear.size(); i++)
			if (bKeeps)
				EXPECT_EQ(lFogged[i], lClear[i]) << pClass << " " << i;
			else
				EXPECT_NEAR(lFogged[i], lClear[i] * 127.0 / 255.0, 1.01) << pClass << " " << i;
		m_Fog.m_Fog = 0xFF000000;
		Draw(sp, &State);
		EXPECT_EQ(NumVB(), 0) << pClass;
	}
}

TEST_F(ParticleSystem, ExtremeAnimStatesDrawFiniteOrNothing)
{
	const fp32 lTimes[] = {std::nanf(""), INFINITY, -INFINITY, 3.0e38f, -1.0e30f, 1.0e9f, -0.5f};
	for (const char* pClass : g_lFamily)
	{
		TPtr<CXR_Model_ParticleSystem> sp = Make(pClass);
		for (fp32 t : lTimes)
			for (int16 Anim : {int16(-32768), int16(-1), int16(0x7FFF), int16(0x1FF)})
			{
				CXR_AnimStateRec State(t, Anim, Anim);
				Draw(sp, &State, 40.0f);
				for (int i = 0; i < NumVB(); i++)
					for (int v = 0; v < VB(i)->m_nV; v++)
						ASSERT_LE(int(uint32(VB(i)->m_pCol[v]) >> 24), 255) << pClass;
			}
	}
}
