// CMultiModelInstance: a source of instances for a model that draws many copies of
// itself in one call. The caller hands the source with the model's animation state
// (CXR_AnimStateRec::m_pContext); the model asks how many instances there are and,
// for each, its colour (the alpha in the top byte), its age and its matrix, and draws
// one instance per entry. The source is reference counted like any engine object but
// may also live by value inside its owner; the model never keeps it past the call.
#ifndef XRMULTIMODELINSTANCE_H
#define XRMULTIMODELINSTANCE_H

#include "MMath.h"
#include "Mrtc.h"

class CMultiModelInstanceParams
{
public:
	uint32 m_Color = 0; // 0xAARRGGBB
	fp32 m_Age = 0.0f;  // seconds since the instance began
};

class CMultiModelInstance : public CReferenceCount
{
public:
	// The number of instances now.
	virtual int GetNumInstances() = 0;
	// The colour and age at time _Time (seconds) of instance _i; false, with _Out
	// untouched, for an index outside 0 .. GetNumInstances() - 1.
	virtual bool GetInstanceParams(int _i, fp32 _Time, CMultiModelInstanceParams& _Out) = 0;
	// The world matrix of instance _i; false for an index outside the count.
	virtual bool GetInstanceMatrix(int _i, CMat4Dfp32& _Out) = 0;
	// Both of the above in one call.
	virtual bool GetInstance(int _i, fp32 _Time, CMultiModelInstanceParams& _Params, CMat4Dfp32& _Mat) = 0;
};

#endif
