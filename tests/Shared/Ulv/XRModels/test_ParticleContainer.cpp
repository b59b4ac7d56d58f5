// The particle container: the ring's head and tail, fading and dying, and what one
// frame draws.
#include "WModel_Multi.h"

#include "MRTC_ObjectManager.h"
#include "Raster/MRC_Attributes.h"
#include "SmallModelSupport.h"

using NSmallModelTest::CSmallModelTest;

namespace
{
class CParticleContainerTest : public CSmallModelTest
{
protected:
	TPtr<CXR_ParticleContainer> m_spPC;

	void SetUp() override
	{
		CSmallModelTest::SetUp();
		TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CXR_ParticleContainer");
		m_spPC = dynamic_cast<CXR_ParticleContainer*>(spObj.Get());
		ASSERT_TRUE(m_spPC);
		m_spPC->Create(nullptr);
	}
	void Add(fp32 _x, uint32 _Color, fp32 _Life)
	{
		CXR_Particle2 P;
		P.m_Pos = CVec3Dfp32(_x, 0, 100);
		P.m_Angle = 0;
		P.m_Size = 8;
		P.m_Color = CPixel32(_Color);
		m_spPC->AddParticle(P, _Life);
	}
	void Render()
	{
		NewFrame();
		m_spPC->OnRender(&m_Engine, &m_RC, VBM(), nullptr, TPtr<CXR_WorldLightState>(), nullptr, At(CVec3Dfp32(500, 0, 0)),
			m_Unit, 0);
	}
	// The x positions of the drawn triangles (the first corner of each lies at x - 4).
	std::vector<fp32> DrawnX()
	{
		std::vector<fp32> l;
		if (Queued() != 1)
			return l;
		const CXR_VertexBuffer* pVB = VB(0);
		for (int i = 0; i < pVB->m_nV; i += 3)
			l.push_back(pVB->m_pV[i].x + 4.0f);
		return l;
	}
};
} // namespace

TEST_F(CParticleContainerTest, RingHeadAndTail)
{
	const int SmokeID = m_Env.m_spTC->AllocID(0, 0, "P_SMOKE02abc");
	m_spPC->Create(nullptr);
	EXPECT_EQ(m_spPC->m_TextureID, SmokeID);
	EXPECT_EQ(m_spPC->m_lParticles.Len(), 512);
	EXPECT_EQ(m_spPC->m_liDraw.Len(), 512);

	Add(1, 0xFF000000, 1.0f);
	EXPECT_EQ(m_spPC->m_iHead, 1);
	EXPECT_EQ(m_spPC->m_lParticles[0].m_Pos.x, 1.0f);
	for (int i = 1; i < 511; i++)
		Add(fp32(i + 1), 0xFF000000, 1.0f);
	EXPECT_EQ(m_spPC->m_iHead, 511);
	// Full: the 512th is dropped and leaves the free slot as it was.
	m_spPC->m_lParticles[511].m_Pos.x = -7.0f;
	Add(999, 0xFF000000, 1.0f);
	EXPECT_EQ(m_spPC->m_iHead, 511);
	EXPECT_EQ(m_spPC->m_lParticles[511].m_Pos.x, -7.0f);
	EXPECT_EQ(m_spPC->m_iTail, 0);

	// Once the oldest die the ring wraps: the head goes round to 0.
	m_spPC->m_lLives[0].m_Life = 0.05f;
	m_spPC->m_lLives[1].m_Life = 0.05f;
	m_spPC->Update(0.1f);
	EXPECT_EQ(m_spPC->m_iTail, 2);
	Add(1000, 0xFF000000, 1.0f);
	EXPECT_EQ(m_spPC->m_iHead, 0);
	Add(1001, 0xFF000000, 1.0f);
	EXPECT_EQ(m_spPC->m_iHead, 1);
	Add(1002, 0xFF000000, 1.0f);
	EXPECT_EQ(m_spPC->m_iHead, 1) << "full again";
}

TEST_F(CParticleContainerTest, UpdateFadesAndAges)
{
	Add(1, 0xFF112233, 1.0f);
	Add(2, 0x1E112233, 1.0f);
	m_spPC->Update(0.1f);
	EXPECT_EQ(uint32(m_spPC->m_lParticles[0].m_Color), 0xCD112233u) << "255 - 50";
	EXPECT_EQ(uint32(m_spPC->m_lParticles[1].m_Color), 0x00112233u) << "30 - 50 stops at 0";
	EXPECT_NEAR(m_spPC->m_lLives[0].m_Life, 0.9f, 1e-6f);
	m_spPC->Update(2.0f);
	EXPECT_EQ(m_spPC->m_lLives[0].m_Life, 0.0f);
	EXPECT_EQ(m_spPC->m_iTail, m_spPC->m_iHead) << "both died: the tail passes them";
}

TEST_F(CParticleContainerTest, OnlyLiveParticlesAreDrawn)
{
	const int SmokeID = m_Env.m_spTC->AllocID(0, 0, "P_SMOKE02abc");
	m_spPC->Create(nullptr);
	// A life-0 particle in an empty ring is never drawn and the tail passes it.
	Add(1, 0xFF000000, 0.0f);
	Render();
	EXPECT_EQ(Queued(), 0);
	m_spPC->Update(0.0f);
	EXPECT_EQ(m_spPC->m_iTail, 1);

	// A dead particle behind a live one stays in the ring, undrawn.
	Add(10, 0xFF000000, 1.0f);
	Add(20, 0xFF000000, 0.5f);
	Add(30, 0xFF000000, 1.0f);
	m_spPC->Update(0.6f);
	EXPECT_EQ(m_spPC->m_iTail, 1);
	Render();
	ASSERT_EQ(Queued(), 1);
	EXPECT_EQ(DrawnX(), (std::vector<fp32>{10, 30})) << "in world space: the world matrix is not used";
	const CXR_VertexBuffer* pVB = VB(0);
	EXPECT_EQ(pVB->m_Priority, 10.0f);
	ASSERT_TRUE(pVB->m_pAttrib);
	EXPECT_EQ(pVB->m_pAttrib->m_TextureID[0], SmokeID);
	EXPECT_EQ(pVB->m_pAttrib->m_RasterMode, 1);
	EXPECT_EQ(pVB->m_pAttrib->m_Flags & 0x804u, 0u);
	EXPECT_EQ(m_spPC->m_liDraw[0], 1u);
	EXPECT_EQ(m_spPC->m_liDraw[1], 3u);
}
