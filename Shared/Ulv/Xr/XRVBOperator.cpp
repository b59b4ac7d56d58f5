// The defaults of the vertex-buffer operator base.
#include "XRVBOperator.h"

#include "XRSurf.h"

// The base has no factory and is not found by name: the operators name their own
// classes, and their records name the reference-counted base as parent.
MRTC_IMPLEMENT_UNREGISTERED(CXR_VBOperator, CReferenceCount);

CXR_VBOperatorContext::CXR_VBOperatorContext()
	: m_pEngine(nullptr), m_pVBM(nullptr), m_pVBHeadDst(nullptr), m_pVBHeadSrc(nullptr), m_AnimTime(0.0f),
	  m_AnimTimeWrapped(0.0f), m_iVB(0), m_iTexChannel(0), m_iTexChannelNext(0), m_iFreeTexCoordSet(-1),
	  m_VBArrayReuse(-1), m_pModel2World(nullptr), m_pWorld2View(nullptr), m_pModel2View(nullptr)
{
}

bool CXR_VBOperator::OnOperateFinish(CXR_VBOperatorContext&, const CXW_LayerOperation&, CXR_VertexBuffer*, CXR_VertexBuffer*)
{
	return true;
}

bool CXR_VBOperator::OnTestHWAccelerated(CXR_VBOperatorContext&, CXR_VertexBuffer*, const CXW_LayerOperation&)
{
	return false;
}

void CXR_VBOperator::OnInitSurface(CXW_Surface*, const CXW_LayerOperation&)
{
}

int CXR_VBOperator::GetNumTextures(CXR_VBOperatorContext*, const CXW_SurfaceLayer&, const CXW_LayerOperation&)
{
	return 1;
}

int CXR_VBOperator::GetTexture(CXR_VBOperatorContext*, const CXW_SurfaceLayer& _Layer, const CXW_LayerOperation&, int)
{
	return _Layer.m_TextureID;
}

CStr CXR_VBOperator::GetTypeName(CXR_VBOperatorContext*, const CXW_LayerOperation*)
{
	return CStr("CXR_VBOperator");
}
