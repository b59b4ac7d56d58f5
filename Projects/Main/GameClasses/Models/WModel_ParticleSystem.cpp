// The particle-system family's base: shared tables, construction, the frame entry and
// the batch helpers every effect draws through.
#include "WModel_ParticleSystem.h"

#include "MMisc.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_System.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MTexture.h"
#include "Raster/MTextureContext.h"
#include "Raster/MXR_VBManager.h"
#include "XRAnimState.h"
#include "XREngine.h"
#include "XRFogState.h"

#include <mutex>

namespace
{
fp32 g_lParticleSystemRand[PARTICLESYSTEM_TABLESIZE];
int32 g_lParticleSystemRandByte[PARTICLESYSTEM_TABLESIZE];
std::once_flag g_ParticleSystemTablesOnce;

// One loop, the float entry first and then the integer entry, for each index; the
// generator is the calling thread's.
void FillParticleSystemTables()
{
	for (int i = 0; i < PARTICLESYSTEM_TABLESIZE; i++)
	{
		g_lParticleSystemRand[i] = fp32(MRTC_Rand()) * (1.0f / 32767.0f);
		g_lParticleSystemRandByte[i] = int32(fp32(MRTC_Rand()) / 32767.0f * 255.0f);
	}
}
} // namespace

void CXR_Model_ParticleSystem::InitTables()
{
	std::call_once(g_ParticleSystemTablesOnce, FillParticleSystemTables);
}

const fp32* CXR_Model_ParticleSystem::RandTable()
{
	InitTables();
	return g_lParticleSystemRand;
}

const int32* CXR_Model_ParticleSystem::RandByteTable()
{
	InitTables();
	return g_lParticleSystemRandByte;
}

// The tables are filled before any model exists (every constructor fills them first),
// so the lookups of a frame need not pass the once-flag.
fp32 CXR_Model_ParticleSystem::R(int _i) { return g_lParticleSystemRand[_i & (PARTICLESYSTEM_TABLESIZE - 1)]; }
int CXR_Model_ParticleSystem::B(int _i) { return g_lParticleSystemRandByte[_i & (PARTICLESYSTEM_TABLESIZE - 1)]; }

CXR_Model_ParticleSystem::CXR_Model_ParticleSystem()
	: m_TextureID(0), m_ModelKind(1), m_BoundRadius(16.0f), m_FogColor(0), m_pEngine(nullptr)
{
	m_RenderInfo.Clear();
	InitTables();

	TPtr<CTextureContext> spTC = MRTC_GetRegisteredObject<CTextureContext>("SYSTEM.TEXTURECONTEXT");
	if (!spTC)
		throw CCException(this, "-", MRTC_LOCATION, "No texture-context available.", 0);
	m_TextureID = spTC->GetTextureID("P_SOFT1");
	if (m_TextureID != 0)
	{
		// A texture without a container has no owner either.
		CTextureContainer* pContainer = spTC->GetTextureContainer(m_TextureID);
		if (!pContainer || pContainer->MRTC_ReferenceCount() < 1)
			throw CCException(this, "-", MRTC_LOCATION, "Particle-texture's TC have zero owners.", 0);
		m_spTextureContainer = pContainer;
	}
	else
		LogToSystemLog("\xA7" "cf80WARNING: Particle-texture not found (PARTICLE_SOFT1)");
}

CXR_Model_ParticleSystem::~CXR_Model_ParticleSystem() {}

int CXR_Model_ParticleSystem::GetModelValue(CXR_AnimStateRec*) { return m_ModelKind; }

fp32 CXR_Model_ParticleSystem::GetBound_Sphere(const CXR_AnimStateRec*) { return m_BoundRadius; }

void CXR_Model_ParticleSystem::OnRender(CXR_Engine* _pEngine, CRenderContext* _pRC, CXR_VBManager* _pVBM,
	CXR_ViewClipInterface* _pViewClip, TPtr<CXR_WorldLightState> _spWLS, CXR_AnimStateRec* _pAnimState,
	const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, int _Flags)
{
	MRTC_ProfileScope Scope("CXR_Model_ParticleSystem::OnRender", "XR_ENGINE");
	CMat4Dfp32 M;
	_WMat.Multiply(_VMat, M);
	// The render info is this object's: the view clip fills it over its defaults, and
	// a frame without a view clip gets the defaults, so no fog flag of another object
	// carries over.
	m_RenderInfo.Clear();
	if (_pViewClip)
	{
		const fp32 Radius = GetBound_Sphere(nullptr);
		if (!_pViewClip->View_GetClip_Sphere(_WMat.GetRow(3), Radius, 0, 0, nullptr, &m_RenderInfo))
			return;
	}
	m_pEngine = _pEngine;
	CXR_FogState* pFog = _pEngine ? _pEngine->GetFogState() : nullptr;
	if ((m_RenderInfo.m_Flags & 2) && pFog)
	{
		pFog->SetTransform(nullptr);
		const CVec3Dfp32 Pos = _WMat.GetRow(3);
		CPixel32 Fog(0);
		pFog->VertexFog_Eval(1, &Pos, nullptr, &Fog);
		m_FogColor = Fog;
		if ((m_FogColor >> 24) == 255)
			return;
	}
	else
		m_FogColor = 0;
	Render(_pRC, _spWLS.Get(), _pVBM, _pAnimState, _WMat, _VMat, M, _Flags);
}

fp32 CXR_Model_ParticleSystem::TimeBase(const CXR_AnimStateRec* _pAnimState, fp32 _Scale)
{
	if (_pAnimState)
		return _pAnimState->m_AnimTime0 * _Scale;
	return fp32(fp64(MRTC_SystemInfo::OS_Clock()) * 7.5e-8);
}

CRC_Attributes* CXR_Model_ParticleSystem::PassAttrib(CXR_VBManager* _pVBM, int _RasterMode)
{
	CRC_Attributes* pA = _pVBM ? _pVBM->Alloc_Attrib() : nullptr;
	if (!pA)
		return nullptr;
	pA->SetDefault();
	if (m_pEngine)
		m_pEngine->SetMirrorCull(*pA);
	pA->Attrib_RasterMode(_RasterMode);
	pA->Attrib_Disable(4);
	pA->Attrib_TextureID(0, m_TextureID);
	return pA;
}

bool CXR_Model_ParticleSystem::DrawPoints(CXR_VBManager* _pVBM, CRC_Attributes* _pAttrib, const CMat4Dfp32& _M,
	const CXR_Particle3* _pParticles, int _nParticles, fp32 _Size, int _Flags)
{
	CXR_VertexBuffer* pVB = _pVBM->Alloc_VB();
	if (!pVB)
		return false;
	pVB->m_pAttrib = _pAttrib;
	pVB->m_Priority = m_RenderInfo.m_BasePriority_Transparent;
	if (CXR_Util::Render_PointParticles(_pVBM, pVB, _M, _pParticles, _nParticles, _Size, nullptr, _Flags))
		_pVBM->AddVB(pVB);
	return true;
}

bool CXR_Model_ParticleSystem::DrawSized(CXR_VBManager* _pVBM, CRC_Attributes* _pAttrib, const CMat4Dfp32& _M,
	const CXR_Particle2* _pParticles, int _nParticles, int _Flags)
{
	CXR_VertexBuffer* pVB = _pVBM->Alloc_VB();
	if (!pVB)
		return false;
	pVB->m_pAttrib = _pAttrib;
	pVB->m_Priority = m_RenderInfo.m_BasePriority_Transparent;
	if (CXR_Util::Render_Particles(_pVBM, pVB, _M, _pParticles, _nParticles, nullptr, _Flags, nullptr))
		_pVBM->AddVB(pVB);
	return true;
}

namespace
{
int ClampByte(int _x) { return (_x < 0) ? 0 : ((_x > 255) ? 255 : _x); }
} // namespace

// Both colour formulas take G and A limited to 0..255 (a negative time can give an
// alpha above 255, which would otherwise spill into the next channel).
uint32 CXR_Model_ParticleSystem::FireColor(int _G, int _A)
{
	_G = ClampByte(_G);
	_A = ClampByte(_A);
	const uint32 r = uint32(_G + ((255 - _G) >> 5)) & 255;
	const uint32 g = uint32((_G >> 1) + (_G >> 2)) & 255;
	const uint32 b = uint32(((255 - _G) >> 3) + (_G >> 2)) & 255;
	return (uint32(_A & 255) << 24) | (r << 16) | (g << 8) | b;
}

uint32 CXR_Model_ParticleSystem::HotColor(int _G, int _A)
{
	_G = ClampByte(_G);
	_A = ClampByte(_A);
	const uint32 r = uint32(_G) & 255;
	const uint32 g = uint32((_G >> 1) + (_G >> 2)) & 255;
	const uint32 b = uint32(_G >> 2) & 255;
	return (uint32(_A & 255) << 24) | (r << 16) | (g << 8) | b;
}

CVec3Dfp32 CXR_Model_ParticleSystem::WorldUp(const CMat4Dfp32& _WMat)
{
	CMat4Dfp32 Inv;
	_WMat.InverseOrthogonal(Inv);
	return Inv.GetRow(2);
}

int CXR_Model_ParticleSystem::Mode(const CXR_AnimStateRec* _pAnimState)
{
	return _pAnimState ? (int(uint16(_pAnimState->m_Anim0)) & 0xFF) : 0;
}

bool CXR_Model_ParticleSystem::Mirror(const CXR_AnimStateRec* _pAnimState)
{
	return _pAnimState && (int(uint16(_pAnimState->m_Anim0)) & 0x100);
}
