// The multi model and the particle container.
//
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


class CRegistry;
class CXR_Model_BSP;

// CXR_Model_Multi: a model made of other models, each placed by its own matrix relative
// to the multi model; CreateFromXW fills it with the BSP models of a compiled world
// file. Every model operation goes to the sub-models with the sub-model's matrix
// composed before the caller's. Reading is safe on untrusted files: a fault is a
// CCException.
class CXR_Model_Multi : public CXR_Model
{
	MRTC_DECLARE;

public:
	TList_Vector<TPtr<CXR_Model>> m_lspModels;
	TList_Vector<CMat4Dfp32> m_lPositions; // sub-model space to multi-model space, same index

	CXR_Model_Multi();

	// The first sub-model's answers (0 without sub-models); settings go to all of them.
	int GetParam(int _Param) override;
	void SetParam(int _Param, int _Value) override;
	int GetParamfv(int _Param, fp32* _pValues) override;
	void SetParamfv(int _Param, const fp32* _pValues) override;
	// The first sub-model's bounds; radius 0 and a zero box without sub-models.
	fp32 GetBound_Sphere(const CXR_AnimStateRec* _pAnimState = nullptr) override;
	void GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* _pAnimState = nullptr) override;
	// Each sub-model in order with the world matrix position i x _WMat.
	void PreRender(CXR_Engine* _pEngine, CXR_ViewClipInterface* _pViewClip, CXR_AnimStateRec* _pAnimState,
		const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, int _Flags) override;
	void OnRender(CXR_Engine* _pEngine, CRenderContext* _pRC, CXR_VBManager* _pVBM, CXR_ViewClipInterface* _pViewClip,
		TPtr<CXR_WorldLightState> _spWLS, CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
		const CMat4Dfp32& _VMat, int _Flags) override;
	void OnPrecache(CXR_Engine* _pEngine) override;
	// The first sub-model's view interface, null when none has one.
	CXR_ViewClipInterface* View_GetInterface() override;

	// Loads every BSP model of the world file _pFileName (the first is the master of the
	// others) and places each by the world's object attributes ("BSPMODELINDEX",
	// "ANGLES" in degrees applied X, Y, Z, "ORIGIN"). False when the file does not exist
	// or holds no model. CCException "BSPMODELS was not a subdir.", "BSPMODEL was not a
	// subdir.", "No OBJECTATTRIBS entry." under "CreateFromXW"; the BSP reader's errors
	// pass through.
	bool CreateFromXW(const char* _pFileName);
	// Hands every sub-model except the world's structure model to the engine with the
	// matrix position i x _Mat; returns the number of sub-models.
	int AddToEngine(CXR_Engine* _pEngine, const CMat4Dfp32& _Mat, const CXR_AnimStateRec* _pAnimState, int _Flags);
	// The structure model (the sub-model that is a BSP model with portal leaves) and its
	// position, or null.
	CXR_Model* GetStructureModel(CMat4Dfp32& _Pos);

	// The placement an object-attribute record gives (unit matrix, ANGLES, ORIGIN).
	static CMat4Dfp32 GetAttributePosition(const CRegistry* _pAttribs);
	// Whether _pModel is a world's structure model.
	static bool IsStructureModel(CXR_Model* _pModel);

private:
	void ReadXW(const CStr& _FileName);
};

#endif
