// CXR_ParticleContainer: a ring of up to 511 fading particles that its owner adds one
// at a time and ages with a time step, drawn as one vertex buffer of camera-facing
// triangles with the texture "P_SMOKE02abc". Usable after Create; it allocates nothing
// after Create (the ring, the lives and the draw list have 512 entries each), and per
// frame only its vertex buffer from the vertex-buffer manager. Main thread only.
#ifndef WMODEL_MULTI_H
#define WMODEL_MULTI_H

#include "MDA_Vector.h"
#include "XRModel.h"
#include "XRUtil.h"

// The remaining life of one particle of the ring (seconds; 0 = dead).
class CPC_Particle
{
public:
	fp32 m_Life = 0.0f;
};

class CXR_ParticleContainer : public CXR_Model
{
	MRTC_DECLARE;

public:
	enum
	{
		PC_RINGSIZE = 512,
	};

	TList_Vector<CXR_Particle2> m_lParticles; // the ring
	TList_Vector<CPC_Particle> m_lLives;      // life of the particle of the same index
	TList_Vector<uint32> m_liDraw;            // scratch: indices of the live particles, filled by OnRender
	int32 m_iHead;                            // where the next particle is written
	int32 m_iTail;                            // the oldest particle still in the ring
	int32 m_TextureID;                        // "P_SMOKE02abc", 0 without a texture context

	CXR_ParticleContainer();

	// Sizes the ring and empties it; takes the texture ID. The parameter is not used.
	using CXR_Model::Create;
	void Create(const char* _pParam) override;
	// Draws the live particles from the tail to the head at priority 10; the ring is not
	// changed. The world matrix is not used: particles are in world space.
	void OnRender(CXR_Engine* _pEngine, CRenderContext* _pRC, CXR_VBManager* _pVBM, CXR_ViewClipInterface* _pViewClip,
		TPtr<CXR_WorldLightState> _spWLS, CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
		const CMat4Dfp32& _VMat, int _Flags) override;

	// Ages every live particle by _dt seconds (a particle whose life runs out dies) and
	// fades its alpha by _dt x 500; then the tail passes the dead particles at its end.
	virtual void Update(fp32 _dt);
	// Writes the particle at the head, unless the ring is full (then it is dropped).
	virtual void AddParticle(const CXR_Particle2& _Particle, fp32 _Life);
};

#endif
