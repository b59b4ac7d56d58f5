// CXR_Shader: adds the light of one point light to a bump-mapped mesh on
// register-combiner hardware. Per light the mesh renderer hands it a record with
// positions, normals, texture coordinates and the tangents U and V (coordinate sets 2
// and 3); the shader puts the light vector of every vertex, in tangent space, into
// coordinate set 0 (read through a normalisation cube map) and submits one or two
// stencil-restricted passes that add N.L x attenuation x light colour:
//   mode 3 (capability 0x40000): one pass on four texture units;
//   mode 1 (capability 0x20000): the attenuation into destination alpha, then the lit
//           colour weighted by it;
//   mode 0 (two texture units or more, neither capability): the light vectors only.
// Everything a pass needs comes from the vertex-buffer manager's frame heap; a full
// heap skips the light vectors or the pass silently.
#ifndef XRSHADER_H
#define XRSHADER_H

#include "MMath.h"
#include "Mrtc.h"

class CXR_Engine;
class CXR_VBManager;
class CXR_VertexBuffer;
class CXR_Light;
class CXW_Surface;
class CRC_Attributes;

// Modes of CXR_Shader::GetMode.
enum
{
	XR_SHADER_MODE_VECTORSONLY = 0,
	XR_SHADER_MODE_TWOPASS = 1,
	XR_SHADER_MODE_ONEPASS = 3,
};

// Caps_Flags bits that choose the mode.
enum
{
	XR_SHADER_CAPS_ONEPASS = 0x40000,
	XR_SHADER_CAPS_TWOPASS = 0x20000,
};

class CXR_Shader : public CReferenceCount
{
	MRTC_DECLARE;

public:
	CXR_Engine* m_pEngine;
	CXR_VBManager* m_pVBM;
	int32 m_TextureID_Normalize;   // "SPECIAL_NORMALIZE0", 0 when the context has none
	int32 m_TextureID_Attenuation; // "SPECIAL_ATTENUATION3"
	int32 m_Mode;                  // XR_SHADER_MODE_*
	int32 m_Spare;

	CXR_Shader();

	// Takes the engine's manager and textures and chooses the mode from the engine's
	// bound render context. Without either capability and with fewer than two texture
	// units: CCException "Insufficient renderer feature set to create shader.".
	void Create(CXR_Engine* _pEngine);

	virtual int GetMode();
	virtual int GetUnused();
	// Computes the record's light vectors into a new coordinate set 0 of 3 floats per
	// vertex; false when the manager has no room.
	virtual bool CalcLightVectors(const CVec3Dfp32& _LightPos, CXR_VertexBuffer* _pVB);
	// _pOut[i] = ((L - V[i]) . U[i], (L - V[i]) . V[i], (L - V[i]) . N[i]), not normalised.
	virtual void CalcTangentSpaceLightVectors(const CVec3Dfp32& _LightPos, int _nV, const CVec3Dfp32* _pV,
		const CVec3Dfp32* _pN, const CVec3Dfp32* _pTangU, const CVec3Dfp32* _pTangV, CVec3Dfp32* _pOut);
	// Submits the passes of _pLight over _pVB for _pSurface (mode 3 takes its bump
	// layer's texture). Nothing for a null record or surface, or a light of range 0 or
	// below (no attenuation to map).
	virtual void RenderLight(const CXR_Light* _pLight, CXR_VertexBuffer* _pVB, CXW_Surface* _pSurface);

private:
	CXR_VertexBuffer* AllocPass(const CXR_VertexBuffer* _pVB, const CXR_Light* _pLight, fp32 _PriorityOffset,
		bool _bTexCoords);
	void SetAttenuationPlanes(CRC_Attributes* _pA, int _iTxt, const fp32* _pU, const fp32* _pV);
};

#endif
