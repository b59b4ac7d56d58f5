// The scene graph of a BSP world model over its link context.
#include "WBSPSceneGraph.h"

#include "MRTC_Exception.h"
#include "WBSPModel.h"

#include <algorithm>

// Each call here forwards to the embedded link context, which holds all link state. The model is
// needed only when the context is created and when a view index is turned into its view instance.
CBSP_SceneGraph::CBSP_SceneGraph(CXR_Model_BSP* _pModel) : m_pModel(_pModel)
{
}

CBSP_SceneGraph::~CBSP_SceneGraph() = default;

int CBSP_SceneGraph::GetLinkCapacity(int _MaxElements)
{
	// The product is formed in 64 bits so a large element count cannot overflow before the clamp:
	// 100 elements give 500 links, 1000 give 3000 and 30000 give 65532.
	const int64 n = int64(_MaxElements) * 3;
	return int(std::clamp<int64>(n, 500, 65532));
}

void CBSP_SceneGraph::SceneGraph_Create(int _MaxElements)
{
	m_LinkContext.Create(m_pModel, _MaxElements, GetLinkCapacity(_MaxElements));
}

void CBSP_SceneGraph::SceneGraph_LinkElement(uint16 _Element, const CBox3Dfp32& _Box, int _Flags)
{
	m_LinkContext.Insert(_Element, _Box, _Flags);
}

void CBSP_SceneGraph::SceneGraph_LinkInfiniteElement(uint16 _Element, int _Flags)
{
	m_LinkContext.InsertInfinite(_Element, _Flags);
}

int CBSP_SceneGraph::SceneGraph_UnlinkElement(uint16 _Element)
{
	m_LinkContext.Remove(_Element);
	return 0;
}

int CBSP_SceneGraph::SceneGraph_EnumerateElementNodes(int, uint16*, int)
{
	// ThrowError must not return: this function promises an int and has no return statement after
	// the call.
	ThrowError("SceneGraph_EnumerateElementNodes", "Not implemented.");
}

int CBSP_SceneGraph::SceneGraph_EnumerateNodes(const CBox3Dfp32&, uint16*, int)
{
	ThrowError("SceneGraph_EnumerateNodes", "Not implemented.");
}

int CBSP_SceneGraph::SceneGraph_EnumeratePVS(const uint8* _pPVS, uint16* _piElements, int _MaxElements,
	const uint16* _piExtra, int _nExtra)
{
	return m_LinkContext.EnumPVS(_pPVS, _piElements, _MaxElements, _piExtra, _nExtra);
}

int CBSP_SceneGraph::SceneGraph_EnumerateView(int _iView, uint16* _piElements, int _MaxElements,
	const uint16* _piExtra, int _nExtra)
{
	const CBSPModel_ViewInstance* pView = m_pModel->m_lspViewInstances[_iView];
	return m_LinkContext.EnumVisible(pView, _piElements, _MaxElements, _piExtra, _nExtra);
}
