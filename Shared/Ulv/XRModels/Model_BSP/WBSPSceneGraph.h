// CBSP_SceneGraph: the scene graph of a BSP world model. Objects of the world are linked
// by element id (0 ... 65534) into the structure portal leaves their boxes reach, or
// into the infinite leaf that every enumeration includes; the view-clip queries of the
// model then test an object by the leaves it is linked into instead of walking the
// tree, and the client enumerates the objects a PVS or a view reaches. The linking is
// the model's link context, embedded here.
//
// Made by CXR_Model_BSP::SceneGraph_CreateInstance; size it with SceneGraph_Create
// before linking. The model must outlive the instance. One thread at a time.
#ifndef WBSPSCENEGRAPH_H
#define WBSPSCENEGRAPH_H

#include "WBSPLinkContext.h"
#include "XRSceneGraph.h"

class CXR_Model_BSP;

class CBSP_SceneGraph : public CXR_SceneGraphInstance
{
public:
	CXR_Model_BSP* m_pModel; // not owned
	CBSP_LinkContext m_LinkContext;

	explicit CBSP_SceneGraph(CXR_Model_BSP* _pModel);
	~CBSP_SceneGraph();

	// Room for element ids 0 .. _MaxElements - 1 and 3 links an element, at least 500 and
	// at most 65532 links; the link context's limits hold ("Can only handle 64k IDs.").
	void SceneGraph_Create(int _MaxElements) override;
	void SceneGraph_LinkElement(uint16 _Element, const CBox3Dfp32& _Box, int _Flags) override;
	void SceneGraph_LinkInfiniteElement(uint16 _Element, int _Flags) override;
	// Returns 0.
	int SceneGraph_UnlinkElement(uint16 _Element) override;
	// Not provided: "Not implemented." under their own names.
	int SceneGraph_EnumerateElementNodes(int _Element, uint16* _piNodes, int _MaxNodes) override;
	int SceneGraph_EnumerateNodes(const CBox3Dfp32& _Box, uint16* _piNodes, int _MaxNodes) override;
	int SceneGraph_EnumeratePVS(const uint8* _pPVS, uint16* _piElements, int _MaxElements, const uint16* _piExtra,
		int _nExtra) override;
	// The elements of the leaves view _iView of the model found visible; a view index
	// outside the model's views raises the array's range error.
	int SceneGraph_EnumerateView(int _iView, uint16* _piElements, int _MaxElements, const uint16* _piExtra,
		int _nExtra) override;

	// The link capacity SceneGraph_Create gives _MaxElements elements.
	static int GetLinkCapacity(int _MaxElements);
};

#endif
