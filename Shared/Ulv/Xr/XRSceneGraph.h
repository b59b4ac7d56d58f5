// The scene-graph side of a world model: which parts of the world can potentially be
// seen from a point (its potentially-visible sets, PVS) and, through a separate
// scene-graph instance, in which parts of the world each object lies. The client links
// and unlinks objects by element id as they move and hands the instance to the view, so
// that view-clip queries test an object by its links instead of walking the world.
#ifndef XRSCENEGRAPH_H
#define XRSCENEGRAPH_H

#include "MMath.h"
#include "Mrtc.h"

// ---------------------------------------------------------------------------------
// CXR_SceneGraphInstance: one scene graph of a world: elements (16-bit ids) linked by
// box or as "everywhere", enumerated by PVS or by what a view of the world sees.
// ---------------------------------------------------------------------------------
class CXR_SceneGraphInstance : public CReferenceCount
{
public:
	// Sizes the instance for element ids 0 .. _MaxElements - 1; call before linking.
	virtual void SceneGraph_Create(int _MaxElements) = 0;
	// Links an element into the parts of the world its box reaches (re-linking it when
	// it was linked already).
	virtual void SceneGraph_LinkElement(uint16 _Element, const CBox3Dfp32& _Box, int _Flags) = 0;
	// Links an element that is seen from everywhere.
	virtual void SceneGraph_LinkInfiniteElement(uint16 _Element, int _Flags) = 0;
	virtual int SceneGraph_UnlinkElement(uint16 _Element) = 0;
	// The parts of the world an element is linked into, and the parts a box reaches.
	virtual int SceneGraph_EnumerateElementNodes(int _Element, uint16* _piNodes, int _MaxNodes) = 0;
	virtual int SceneGraph_EnumerateNodes(const CBox3Dfp32& _Box, uint16* _piNodes, int _MaxNodes) = 0;
	// The elements linked into the parts a PVS (or view _iView of the world) holds, once
	// each, into _piElements (room for _MaxElements); the _nExtra ids of _piExtra are
	// merged in. Returns the number written.
	virtual int SceneGraph_EnumeratePVS(const uint8* _pPVS, uint16* _piElements, int _MaxElements,
		const uint16* _piExtra, int _nExtra) = 0;
	virtual int SceneGraph_EnumerateView(int _iView, uint16* _piElements, int _MaxElements,
		const uint16* _piExtra, int _nExtra) = 0;
};

typedef TPtr<CXR_SceneGraphInstance> spCXR_SceneGraphInstance;

// ---------------------------------------------------------------------------------
// CXR_SceneGraphInterface: what a world model answers about visibility; a model hands
// it out through CXR_Model::SceneGraph_GetInterface. An interface without data; it is
// never deleted through.
// ---------------------------------------------------------------------------------
class CXR_SceneGraphInterface
{
protected:
	~CXR_SceneGraphInterface() = default;

public:
	// Prepares a cache of _nCache sets (the world model keeps none).
	virtual void SceneGraph_PVSInitCache(int _nCache) = 0;
	// Bytes of one PVS.
	virtual int SceneGraph_PVSGetLen() = 0;
	// Copies the PVS of the part of the world at _Pos into _pDst (SceneGraph_PVSGetLen
	// bytes); false when there is none there. _PVSType is reserved.
	virtual bool SceneGraph_PVSGet(int _PVSType, const CVec3Dfp32& _Pos, uint8* _pDst) = 0;
	// The PVS at _Pos read in place, null when there is none; release it after use.
	virtual const uint8* SceneGraph_PVSLock(int _PVSType, const CVec3Dfp32& _Pos) = 0;
	virtual void SceneGraph_PVSRelease(const uint8* _pPVS) = 0;
	// Reserved query; the world model answers 0.
	virtual int SceneGraph_Reserved(int _Value) = 0;
	// A new, unsized scene-graph instance over this world.
	virtual TPtr<CXR_SceneGraphInstance> SceneGraph_CreateInstance() = 0;
};

#endif
