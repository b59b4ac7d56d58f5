// The vertex-buffer operators surface layers name: texture-coordinate matrices
// (offset, scroll, scale, rotation), texture animation, environment coordinates and
// per-vertex waves and colours. Each is created by its class name "CXR_VBOperator_" +
// the name a layer operation gives, one shared instance per surface context.
#ifndef XRVBOPERATORS_H
#define XRVBOPERATORS_H

#include "XRVBOperator.h"

class CRenderContext;

// The render context of the engine's vertex-buffer manager, or null (no engine, no
// manager, or a manager not begun with a context).
CRenderContext* XR_VBOperatorRC(const CXR_VBOperatorContext& _Context);
// Caps_Flags of that render context contains every bit of _Caps; false without one.
bool XR_VBOperatorHasCaps(const CXR_VBOperatorContext& _Context, int _Caps);

// Base of the operators that set texture matrices.
class CXR_VBOperator_Util : public CXR_VBOperator
{
public:
	// The texture matrix of the context's unit (matrix mode 2 + unit) becomes (the
	// record's matrix, identity when it has none) x _Matrix, in a new matrix of the
	// manager. False when the matrix cannot be allocated or the unit has no matrix
	// mode (units 0-3 have).
	virtual bool ApplyTextureMatrix(CXR_VBOperatorContext& _Context, CXR_VertexBuffer* _pVB, const CMat4Dfp32& _Matrix);
	// Throws CCException "Not implemented." from "UVW_FlattenTransform".
	virtual void UVW_FlattenTransform();
};

// Parameter _i of the operation, or _Default when it has fewer.
fp32 XR_VBOperatorParam(const CXW_LayerOperation& _Oper, int _i, fp32 _Default);

#define XR_DECLARE_VBOPERATOR(Class, Base)                                                                      \
	class Class : public Base                                                                                   \
	{                                                                                                           \
		MRTC_DECLARE;                                                                                           \
                                                                                                                \
	public:                                                                                                     \
		CStr GetDesc() override;                                                                                \
		int GetNumParams() override;                                                                            \
		const CXR_VBOperatorParamDesc* GetParamDesc() override;                                                 \
		bool OnOperate(CXR_VBOperatorContext& _Context, const CXW_LayerOperation& _Oper, CXR_VertexBuffer* _pSrc, \
			CXR_VertexBuffer* _pDst) override;                                                                  \
		bool OnTestHWAccelerated(CXR_VBOperatorContext& _Context, CXR_VertexBuffer* _pVB,                       \
			const CXW_LayerOperation& _Oper) override;                                                          \
		void OnInitSurface(CXW_Surface* _pSurf, const CXW_LayerOperation& _Oper) override;                      \
		XR_VBOPERATOR_EXTRA_##Class                                                                             \
	}

#define XR_VBOPERATOR_EXTRA_CXR_VBOperator_Offset
#define XR_VBOPERATOR_EXTRA_CXR_VBOperator_Scroll
#define XR_VBOPERATOR_EXTRA_CXR_VBOperator_Scale
#define XR_VBOPERATOR_EXTRA_CXR_VBOperator_Rotate
#define XR_VBOPERATOR_EXTRA_CXR_VBOperator_GenReflection
#define XR_VBOPERATOR_EXTRA_CXR_VBOperator_GenEnv
#define XR_VBOPERATOR_EXTRA_CXR_VBOperator_GenColorViewN
#define XR_VBOPERATOR_EXTRA_CXR_VBOperator_GenAlphaLava
#define XR_VBOPERATOR_EXTRA_CXR_VBOperator_GenEnv2
#define XR_VBOPERATOR_EXTRA_CXR_VBOperator_NV20_Transform
#define XR_VBOPERATOR_EXTRA_CXR_VBOperator_Debug_Normals
#define XR_VBOPERATOR_EXTRA_CXR_VBOperator_Debug_Tangents
#define XR_VBOPERATOR_EXTRA_CXR_VBOperator_Particles
#define XR_VBOPERATOR_EXTRA_CXR_VBOperator_NV20_RMBM2D
#define XR_VBOPERATOR_EXTRA_CXR_VBOperator_NV20_GenEnv
#define XR_VBOPERATOR_EXTRA_CXR_VBOperator_MultiTxt
#define XR_VBOPERATOR_EXTRA_CXR_VBOperator_NV20_Fresnel                                                         \
	int GetNumTextures(CXR_VBOperatorContext* _pContext, const CXW_SurfaceLayer& _Layer,                        \
		const CXW_LayerOperation& _Oper) override;                                                              \
	int GetTexture(CXR_VBOperatorContext* _pContext, const CXW_SurfaceLayer& _Layer, const CXW_LayerOperation& _Oper, \
		int _iTexture) override;                                                                                \
	int32 m_NormalizeTextureID = 0; /* "SPECIAL_NORMALIZE0", looked up by OnInitSurface */
#define XR_VBOPERATOR_EXTRA_CXR_VBOperator_Wave                                                                 \
	bool OnOperateFinish(CXR_VBOperatorContext& _Context, const CXW_LayerOperation& _Oper, CXR_VertexBuffer* _pSrcHead, \
		CXR_VertexBuffer* _pDstHead) override;
#define XR_VBOPERATOR_EXTRA_CXR_VBOperator_TextureAnim                                                          \
	int GetNumTextures(CXR_VBOperatorContext* _pContext, const CXW_SurfaceLayer& _Layer,                        \
		const CXW_LayerOperation& _Oper) override;                                                              \
	int GetTexture(CXR_VBOperatorContext* _pContext, const CXW_SurfaceLayer& _Layer, const CXW_LayerOperation& _Oper, \
		int _iTexture) override;

// "UVW Coordinate offset.": translates u, v, w by the parameters.
XR_DECLARE_VBOPERATOR(CXR_VBOperator_Offset, CXR_VBOperator_Util);
// "UVW Coordinate Scroll.": velocities, then optional wrap ranges (64 by default).
XR_DECLARE_VBOPERATOR(CXR_VBOperator_Scroll, CXR_VBOperator_Util);
// "UVW Coordinate scaling."
XR_DECLARE_VBOPERATOR(CXR_VBOperator_Scale, CXR_VBOperator_Util);
// "UVW Coordinate rotation." about an origin and an axis, in revolutions.
XR_DECLARE_VBOPERATOR(CXR_VBOperator_Rotate, CXR_VBOperator_Util);
// "Texture animation": steps the unit's texture through consecutive texture IDs.
XR_DECLARE_VBOPERATOR(CXR_VBOperator_TextureAnim, CXR_VBOperator_Util);
// Cube-map reflection coordinates generated by the device.
XR_DECLARE_VBOPERATOR(CXR_VBOperator_GenReflection, CXR_VBOperator);
// Sphere-map coordinates from view-space normals (device or computed).
XR_DECLARE_VBOPERATOR(CXR_VBOperator_GenEnv, CXR_VBOperator);
// Environment coordinates of the mirrored view vector, for world geometry.
XR_DECLARE_VBOPERATOR(CXR_VBOperator_GenEnv2, CXR_VBOperator);
// Every used vertex becomes a view-facing particle.
XR_DECLARE_VBOPERATOR(CXR_VBOperator_Particles, CXR_VBOperator_Util);
// Wires along the normals, or the two tangent sets, drawn at once.
XR_DECLARE_VBOPERATOR(CXR_VBOperator_Debug_Normals, CXR_VBOperator);
XR_DECLARE_VBOPERATOR(CXR_VBOperator_Debug_Tangents, CXR_VBOperator);
// A cleared NV20 record naming the back end's "NV20_Transform" program.
XR_DECLARE_VBOPERATOR(CXR_VBOperator_NV20_Transform, CXR_VBOperator);
// Vertices moved along their normals by a sine wave.
XR_DECLARE_VBOPERATOR(CXR_VBOperator_Wave, CXR_VBOperator);
// Colour channels from the view-space normal's z.
XR_DECLARE_VBOPERATOR(CXR_VBOperator_GenColorViewN, CXR_VBOperator_Util);
// Alpha from how far a vertex moved along its normal.
XR_DECLARE_VBOPERATOR(CXR_VBOperator_GenAlphaLava, CXR_VBOperator_Util);

// Register-combiner set-ups: a named back-end program when the device has them
// (capability 0x400000), else register-combiner and texture-shader records.
// Reflection-mapped bump mapping in two dimensions.
XR_DECLARE_VBOPERATOR(CXR_VBOperator_NV20_RMBM2D, CXR_VBOperator_Util);
// Bump-perturbed reflection through a cube map.
XR_DECLARE_VBOPERATOR(CXR_VBOperator_NV20_GenEnv, CXR_VBOperator_Util);
// Alpha from the angle between the bump normal and the eye (a Fresnel term).
XR_DECLARE_VBOPERATOR(CXR_VBOperator_NV20_Fresnel, CXR_VBOperator_Util);
// Two textures blended in one pass by a mode (0, 1, 7 or 8).
XR_DECLARE_VBOPERATOR(CXR_VBOperator_MultiTxt, CXR_VBOperator_Util);

#endif
