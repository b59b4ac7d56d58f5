// CXR_AnimStateRec: the per-call state of one model, handed with it to the render
// engine and to physics queries: animation times and numbers, parameter words that the
// model classes read, the skeleton to evaluate into, the shared per-instance model
// state and a pointer to the owner's data. A value record that lives on the caller's
// stack; the model-instance reference is its only resource.
#ifndef XRANIMSTATE_H
#define XRANIMSTATE_H

#include "XRModel.h"

class CXR_SkeletonInstance;
class CXW_Surface;

class CXR_AnimStateRec
{
public:
	int16 m_Word0;               // two small words the model classes give meaning to
	int16 m_Word1;
	fp32 m_AnimTime0;            // first animation time (seconds)
	fp32 m_AnimTime1;            // second animation time (end time; 0 = none)
	int16 m_Anim0;               // animation number 0 (sequence, effect seed, ...)
	int16 m_Anim1;               // animation number 1
	fp32 m_AnimAttr0;            // a further time or level value (the lighting value of model objects, the rotation of sprites)
	fp32 m_AnimAttr1;            // the parameter word (the rotation speed of sprites)
	// Identifiers, -1 when unset: [0] the colour word 0xAARRGGBB the models draw with,
	// [3] the owner's render-flag word.
	int32 m_Data[4];
	const CXR_Skeleton* m_pSkeleton;       // not owned
	CXR_SkeletonInstance* m_pSkeletonInst; // bones are evaluated into it; not owned
	void* m_pContext;                      // a further pointer or value a model reads; not owned
	// The four last parameter words: surfaces drawn in place of (0) or over (1-3) the
	// model's own; not owned.
	CXW_Surface* m_lpSurfaces[4];
	TPtr<CXR_ModelInstance> m_spModelInstance; // shared with the owner's copy
	TPtr<CReferenceCount>* m_pspClientData;    // the owner's data slot for this model; not owned
	int32 m_iObject;             // extra word (the owner's object index)
	// What mesh models read of their caller besides: a mask whose bits hide the
	// surfaces that share them, and the element the owner is linked into the view's
	// scene graph as (-1: not linked), which the view clip is asked with.
	int32 m_SurfaceOcclusionMask;
	int32 m_iSceneGraphElement;

	// Times _Time0 and 0, numbers _Anim0 and _Anim1, the data slot and extra word;
	// everything else as Clear leaves it.
	CXR_AnimStateRec(fp32 _Time0 = 0.0f, int16 _Anim0 = 0, int16 _Anim1 = 0, TPtr<CReferenceCount>* _pspClientData = nullptr,
		int32 _iObject = 0);
	// Copies every field and shares the model instance; copying a record into itself
	// changes nothing.
	CXR_AnimStateRec(const CXR_AnimStateRec& _Other) = default;
	CXR_AnimStateRec& operator=(const CXR_AnimStateRec& _Other) = default;

	// Small words, times, numbers and parameter words 0; identifiers -1 (so the colour
	// is 0xFFFFFFFF); no skeleton, surfaces, data or owner pointer; the model-instance
	// reference released; surface mask 0, scene-graph element -1.
	void Clear();
};

#endif
