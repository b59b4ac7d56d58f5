// The particle-system family: ten small closed-form effects (torch fire, fire wall,
// small fire, inferno flare, sparkles, two explosions and a variant, teleporter
// column, blood puff). None stores particles: every frame each particle is a formula
// of the object's time, a seed from its anim state and two shared random tables, and
// is drawn as a camera-facing billboard of the soft particle texture "P_SOFT1",
// mostly with additive blending. The family derives from CXR_Model directly and has
// no creation keys; everything that varies comes from the anim state (which may be
// absent: the time then comes from the processor's clock).
//
// The shared tables are filled once per process, by the first constructor of any
// member, under std::call_once (safe when models are made on several threads).
// Rendering is main-thread only: m_pEngine, m_FogColor and m_RenderInfo are rewritten
// by every frame.
#ifndef WMODEL_PARTICLESYSTEM_H
#define WMODEL_PARTICLESYSTEM_H

#include "XRModel.h"
#include "XRUtil.h"

class CRC_Attributes;
class CTextureContainer;

enum
{
	PARTICLESYSTEM_TABLESIZE = 512,
};

class CXR_Model_ParticleSystem : public CXR_Model
{
public:
	TPtr<CTextureContainer> m_spTextureContainer; // owner of the particle texture, held for the model's life
	int32 m_TextureID;                            // "P_SOFT1"; 0 when no such texture exists
	int32 m_ModelKind;                            // 1
	fp32 m_BoundRadius;                           // 16.0
	uint32 m_FogColor;                            // vertex fog at the object this frame; alpha = amount
	CXR_Engine* m_pEngine;                        // the frame's engine, not owned
	CXR_RenderInfo m_RenderInfo;                  // filled by the view clip; transparent priority 15.0

	// Fills the shared tables (once), then finds the texture context and the particle
	// texture: "No texture-context available." without a texture context,
	// "Particle-texture's TC have zero owners." when the texture's container is missing
	// or unreferenced; a missing texture writes a warning to the system log and the
	// model draws with texture 0.
	CXR_Model_ParticleSystem();
	~CXR_Model_ParticleSystem() override;

	int GetModelValue(CXR_AnimStateRec* _pAnimState) override;
	fp32 GetBound_Sphere(const CXR_AnimStateRec* _pAnimState = nullptr) override;
	// Culls by the bound sphere at the object's position, evaluates the vertex fog at
	// it (nothing is drawn in full fog) and calls Render.
	void OnRender(CXR_Engine* _pEngine, CRenderContext* _pRC, CXR_VBManager* _pVBM, CXR_ViewClipInterface* _pViewClip,
		TPtr<CXR_WorldLightState> _spWLS, CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
		const CMat4Dfp32& _VMat, int _Flags) override;
	using CXR_Model::Create;

	// Draws the effect: _M is the model-to-view matrix; the anim state may be null.
	virtual void Render(CRenderContext* _pRC, CXR_WorldLightState* _pWLS, CXR_VBManager* _pVBM,
		const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, const CMat4Dfp32& _M,
		int _Flags) = 0;

	// The shared tables (PARTICLESYSTEM_TABLESIZE entries each, filled on first use):
	// floats 0..1 and integers 0..255, from the engine's 15-bit generator.
	static void InitTables();
	static const fp32* RandTable();
	static const int32* RandByteTable();
	// Table entries, the index masked with 511.
	static fp32 R(int _i);
	static int B(int _i);

protected:
	// The time base in ticks: the anim state's time x _Scale, or the cycle counter x
	// 7.5e-8 without an anim state.
	static fp32 TimeBase(const CXR_AnimStateRec* _pAnimState, fp32 _Scale);
	// A pass's attribute block: defaults, the engine's hook, the raster mode, flag 4
	// cleared, texture 0 the particle texture; null when the manager is full.
	CRC_Attributes* PassAttrib(CXR_VBManager* _pVBM, int _RasterMode);
	// One batch drawn through the point-particle or sized-particle builder into a new
	// buffer at the transparent priority; false only when no buffer could be had (the
	// caller stops drawing). A builder that refuses leaves its buffer unadded.
	bool DrawPoints(CXR_VBManager* _pVBM, CRC_Attributes* _pAttrib, const CMat4Dfp32& _M,
		const CXR_Particle3* _pParticles, int _nParticles, fp32 _Size, int _Flags);
	bool DrawSized(CXR_VBManager* _pVBM, CRC_Attributes* _pAttrib, const CMat4Dfp32& _M,
		const CXR_Particle2* _pParticles, int _nParticles, int _Flags);
	// alpha x (255 - fog amount) >> 8.
	int FogFade(int _Alpha) const { return (_Alpha * (255 - int(m_FogColor >> 24))) >> 8; }

public:
	// The colour formulas of the fires and of the explosions' hot sparks.
	static uint32 FireColor(int _G, int _A);
	static uint32 HotColor(int _G, int _A);
	// The world's z axis in model space (third row of the object matrix's inverse).
	static CVec3Dfp32 WorldUp(const CMat4Dfp32& _WMat);
	// Low byte of the first animation id (0 without an anim state), and its 0x100 bit.
	static int Mode(const CXR_AnimStateRec* _pAnimState);
	static bool Mirror(const CXR_AnimStateRec* _pAnimState);
};

// ----- the fires and columns (WModel_ParticleSystem_Fires.cpp) -----

class CXR_Model_Particles_TorchFire : public CXR_Model_ParticleSystem
{
	MRTC_DECLARE;

public:
	void Render(CRenderContext* _pRC, CXR_WorldLightState* _pWLS, CXR_VBManager* _pVBM,
		const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, const CMat4Dfp32& _M,
		int _Flags) override;
};

class CXR_Model_Particles_FireWall : public CXR_Model_ParticleSystem
{
	MRTC_DECLARE;

public:
	void Render(CRenderContext* _pRC, CXR_WorldLightState* _pWLS, CXR_VBManager* _pVBM,
		const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, const CMat4Dfp32& _M,
		int _Flags) override;
};

class CXR_Model_Particles_SmallFire : public CXR_Model_ParticleSystem
{
	MRTC_DECLARE;

public:
	void Render(CRenderContext* _pRC, CXR_WorldLightState* _pWLS, CXR_VBManager* _pVBM,
		const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, const CMat4Dfp32& _M,
		int _Flags) override;
};

class CXR_Model_Particles_InfernoFlare : public CXR_Model_ParticleSystem
{
	MRTC_DECLARE;

public:
	void Render(CRenderContext* _pRC, CXR_WorldLightState* _pWLS, CXR_VBManager* _pVBM,
		const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, const CMat4Dfp32& _M,
		int _Flags) override;
};

class CXR_Model_Particles_Teleporter : public CXR_Model_ParticleSystem
{
	MRTC_DECLARE;

public:
	void Render(CRenderContext* _pRC, CXR_WorldLightState* _pWLS, CXR_VBManager* _pVBM,
		const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, const CMat4Dfp32& _M,
		int _Flags) override;
};

class CXR_Model_Particles_Blood : public CXR_Model_ParticleSystem
{
	MRTC_DECLARE;

public:
	void Render(CRenderContext* _pRC, CXR_WorldLightState* _pWLS, CXR_VBManager* _pVBM,
		const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, const CMat4Dfp32& _M,
		int _Flags) override;
};

// ----- sparkles and explosions (WModel_ParticleSystem_Bursts.cpp) -----

class CXR_Model_Particles_Sparkles : public CXR_Model_ParticleSystem
{
	MRTC_DECLARE;

public:
	void Render(CRenderContext* _pRC, CXR_WorldLightState* _pWLS, CXR_VBManager* _pVBM,
		const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, const CMat4Dfp32& _M,
		int _Flags) override;
};

class CXR_Model_Particles_Explosion : public CXR_Model_ParticleSystem
{
	MRTC_DECLARE;

public:
	void Render(CRenderContext* _pRC, CXR_WorldLightState* _pWLS, CXR_VBManager* _pVBM,
		const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, const CMat4Dfp32& _M,
		int _Flags) override;
};

class CXR_Model_Particles_Explosion2 : public CXR_Model_ParticleSystem
{
	MRTC_DECLARE;

public:
	fp32 m_FlameSpread; // radius scale of the flame ring
	fp32 m_SmokeSpread; // radius scale of the glow cloud
	fp32 m_SizeScale;   // factor on every billboard size
	fp32 m_Duration;    // ticks (drawing stops at 40 ticks in any case)

	CXR_Model_Particles_Explosion2();
	void Render(CRenderContext* _pRC, CXR_WorldLightState* _pWLS, CXR_VBManager* _pVBM,
		const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, const CMat4Dfp32& _M,
		int _Flags) override;
};

class CXR_Model_Particles_Explosion2b : public CXR_Model_Particles_Explosion2
{
	MRTC_DECLARE;

public:
	CXR_Model_Particles_Explosion2b();
};

#endif
