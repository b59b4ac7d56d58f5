// Vertex-buffer operators: the base of the effects a surface layer names by text
// ("genenv u+v"). The surface context creates one shared instance of the class
// "CXR_VBOperator_" + name per name and hands out a small operator ID for it; the
// multi-layer renderer runs each operation of a layer on the render pass it builds,
// and surface preparation asks each operator what the surface needs.
//
// Operators are stateless apart from what a class adds; all memory they produce
// comes from the vertex-buffer manager's current frame. Main thread only, no locks.
#ifndef XRVBOPERATOR_H
#define XRVBOPERATOR_H

#include "MMath.h"
#include "MRTC_Str.h"
#include "Mrtc.h"

class CXR_Engine;
class CXR_VBManager;
class CXR_VertexBuffer;
class CXW_Surface;
class CXW_SurfaceLayer;
class CXW_LayerOperation;

// One entry of an operator's parameter table, for tools and documentation; the
// operators apply their own defaults for parameters an operation leaves out.
class CXR_VBOperatorParamDesc
{
public:
	const char* m_pName;
	const char* m_pDesc;
	fp32 m_DefaultValue;
	fp32 m_MinValue;
	fp32 m_MaxValue;
};

// What the renderer hands the operators of one layer. The pointers are not owned and
// any of the engine and the three matrices may be null.
class CXR_VBOperatorContext
{
public:
	CXR_Engine* m_pEngine;
	CXR_VBManager* m_pVBM;         // per-frame heap for new arrays and matrices
	CXR_VertexBuffer* m_pVBHeadDst; // first record of the pass being built
	CXR_VertexBuffer* m_pVBHeadSrc; // first record of the geometry handed to the renderer
	fp32 m_AnimTime;               // the key frame's evaluation time in seconds
	fp32 m_AnimTimeWrapped;        // the key frame's position within its sequence
	int32 m_iVB;                   // index of the record pair being processed, 0 first
	int32 m_iTexChannel;           // the layer's texture unit in the pass
	int32 m_iTexChannelNext;       // highest unit the layer uses; operators may raise it
	int32 m_iFreeTexCoordSet;      // first texture-coordinate array the source leaves empty, or -1
	int32 m_VBArrayReuse;          // -1 per layer; bit 0: copy positions before writing, bit 1: normals
	const CMat4Dfp32* m_pModel2World;
	const CMat4Dfp32* m_pWorld2View;
	const CMat4Dfp32* m_pModel2View;

	CXR_VBOperatorContext();
};

// Bits of CXR_VBOperatorContext::m_VBArrayReuse.
enum
{
	XR_VBOPREUSE_COPYPOSITIONS = 1 << 0,
	XR_VBOPREUSE_COPYNORMALS = 1 << 1,
};

class CXR_VBOperator : public CReferenceCount
{
	MRTC_DECLARE;

public:
	// One line of description.
	virtual CStr GetDesc() = 0;
	// Entries of GetParamDesc's table.
	virtual int GetNumParams() = 0;
	// The parameter table (GetNumParams entries), null when there are none; owned by
	// the class.
	virtual const CXR_VBOperatorParamDesc* GetParamDesc() = 0;
	// Runs the operation on one record pair of the pass (_pSrc the source geometry,
	// _pDst the pass record). False aborts drawing the surface.
	virtual bool OnOperate(CXR_VBOperatorContext& _Context, const CXW_LayerOperation& _Oper, CXR_VertexBuffer* _pSrc,
		CXR_VertexBuffer* _pDst) = 0;
	// Called once after every record pair has been operated on; true by default.
	virtual bool OnOperateFinish(CXR_VBOperatorContext& _Context, const CXW_LayerOperation& _Oper,
		CXR_VertexBuffer* _pSrcHead, CXR_VertexBuffer* _pDstHead);
	// True when the operator works on geometry kept in the vertex-buffer context
	// (_pVB is null when the renderer asks in general). False by default: the vertex
	// data is copied out first.
	virtual bool OnTestHWAccelerated(CXR_VBOperatorContext& _Context, CXR_VertexBuffer* _pVB, const CXW_LayerOperation& _Oper);
	// Called while a surface is prepared, to add the surface flags and requirement
	// bits the operation needs. Does nothing by default.
	virtual void OnInitSurface(CXW_Surface* _pSurf, const CXW_LayerOperation& _Oper);
	// The number of textures the operation uses; 1 by default. _pContext may be null.
	virtual int GetNumTextures(CXR_VBOperatorContext* _pContext, const CXW_SurfaceLayer& _Layer, const CXW_LayerOperation& _Oper);
	// Texture _iTexture of the operation; the layer's texture ID by default.
	virtual int GetTexture(CXR_VBOperatorContext* _pContext, const CXW_SurfaceLayer& _Layer, const CXW_LayerOperation& _Oper,
		int _iTexture);
	// "CXR_VBOperator" for every operator.
	virtual CStr GetTypeName(CXR_VBOperatorContext* _pContext, const CXW_LayerOperation* _pOper);
};

typedef TPtr<CXR_VBOperator> spCXR_VBOperator;

#endif
