// The particle container: a fixed ring of particles with lives.
#include "WModel_Multi.h"

#include "MRTC_ObjectManager.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MTextureContext.h"
#include "Raster/MXR_VBManager.h"
#include "XREngine.h"

// Keeps fading particles in a ring and draws the live ones together. AddParticle writes at the
// head, Update ages the particles and moves the tail forward, and OnRender gathers the live
// indices between the two. Head equal to tail means an empty ring. Until Create has sized the
// lists, the other methods return at once.
MRTC_IMPLEMENT_DYNAMIC(CXR_ParticleContainer, CReferenceCount);

CXR_ParticleContainer::CXR_ParticleContainer() : m_iHead(0), m_iTail(0), m_TextureID(0)
{
}

void CXR_ParticleContainer::Create(const char*)
{
	m_lParticles.SetLen(PC_RINGSIZE);
	m_lLives.SetLen(PC_RINGSIZE);
	m_liDraw.SetLen(PC_RINGSIZE);
	for (int i = 0; i < PC_RINGSIZE; i++)
		m_lLives[i].m_Life = 0.0f;
	// Without a texture context the particles draw untextured.
	TPtr<CTextureContext> spTC = MRTC_GetRegisteredObject<CTextureContext>("SYSTEM.TEXTURECONTEXT");
	m_TextureID = spTC ? spTC->GetTextureID("P_SMOKE02abc") : 0;
	m_iHead = m_iTail = 0;
}

void CXR_ParticleContainer::AddParticle(const CXR_Particle2& _Particle, fp32 _Life)
{
	const int Len = m_lParticles.Len();
	if (!Len)
		return;
	int iNext = m_iHead + 1;
	if (iNext == Len)
		iNext = 0;
	// One slot stays free so that a full ring differs from an empty one. With the tail at 0 and
	// the head at 511, the next index wraps to 0, meets the tail, and the particle is dropped.
	if (iNext == m_iTail)
		return;
	m_lParticles[m_iHead] = _Particle;
	m_lLives[m_iHead].m_Life = _Life;
	m_iHead = iNext;
}

void CXR_ParticleContainer::Update(fp32 _dt)
{
	const int Len = m_lParticles.Len();
	if (!Len)
		return;
	// The fade is cut to a whole number: a step of 0.25 takes 125 from alpha, one of 0.001 takes
	// nothing.
	const int Fade = int(_dt * 500.0f);
	for (int n = m_iTail; n != m_iHead; n = (n + 1 == Len) ? 0 : n + 1)
	{
		fp32& Life = m_lLives[n].m_Life;
		if (Life == 0.0f)
			continue;
		Life -= _dt;
		if (Life < 0.0f)
			Life = 0.0f;
		CPixel32& Color = m_lParticles[n].m_Color;
		int Alpha = Color.GetA() - Fade;
		if (Alpha < 0)
			Alpha = 0;
		// A negative step would raise alpha, and a value above 255 would not fit the byte it is
		// shifted into.
		if (Alpha > 255)
			Alpha = 255;
		Color = CPixel32((uint32(Color) & 0x00FFFFFF) | (uint32(Alpha) << 24));
	}
	// Lives differ, so a particle may die before an older one. Its slot is freed only when the
	// tail reaches it.
	while (m_iTail != m_iHead && m_lLives[m_iTail].m_Life <= 0.0f)
		m_iTail = (m_iTail + 1 == Len) ? 0 : m_iTail + 1;
}

void CXR_ParticleContainer::OnRender(CXR_Engine* _pEngine, CRenderContext*, CXR_VBManager* _pVBM,
	CXR_ViewClipInterface*, TPtr<CXR_WorldLightState>, CXR_AnimStateRec*, const CMat4Dfp32&, const CMat4Dfp32& _VMat,
	int)
{
	const int Len = m_lParticles.Len();
	if (!Len || !_pVBM)
		return;
	int nDraw = 0;
	for (int n = m_iTail; n != m_iHead; n = (n + 1 == Len) ? 0 : n + 1)
		if (m_lLives[n].m_Life != 0.0f)
			m_liDraw[nDraw++] = uint32(n);
	if (!nDraw)
		return;

	CXR_VertexBuffer* pVB = _pVBM->Alloc_VB_2(CXR_VB_ATTRIB, 0);
	if (!pVB || !pVB->m_pAttrib)
		return;
	CRC_Attributes* pA = pVB->m_pAttrib;
	pA->SetDefault();
	if (_pEngine)
		_pEngine->SetMirrorCull(*pA);
	pA->Attrib_Disable(4 | 0x800);
	pA->Attrib_RasterMode(1);
	pA->Attrib_TextureID(0, m_TextureID);
	pVB->m_Priority = 10.0f;
	if (CXR_Util::Render_Particles(_pVBM, pVB, _VMat, m_lParticles.GetBasePtr(), nDraw, nullptr,
			CXR_PARTICLETYPE_TRIANGLE, m_liDraw.GetBasePtr()))
		_pVBM->AddVB(pVB);
}
