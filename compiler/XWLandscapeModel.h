// CXR_Model_Landscape: the calls the world compiler makes on a landscape (height-field
// terrain) model. The landscape class library is not part of zdk; a class registered
// under the name "CXR_Model_Landscape" that derives from this interface is created by
// name when a map holds a landscape entity. Without one, the light build stops with
// "Could not create CXR_Model_Landscape object.".
#ifndef XWLANDSCAPEMODEL_H
#define XWLANDSCAPEMODEL_H

#include "MMath.h"
#include "MRTC_Str.h"
#include "Mrtc.h"

class CCollisionInfo;
class CRegistry;
class CZdk_Tracer;

class CXR_Model_Landscape : public CReferenceCount
{
public:
	// Places the model for its collision test; the light build passes the identity and
	// no extra data, so the model answers in its own space.
	virtual void Phys_Init(const CMat4Dfp32& _Pos, void* _pExtra) = 0;
	// Reads the model's settings from the landscape entity's keys; false on failure.
	virtual bool ReadSettings(const CRegistry* _pKeys) = 0;
	// The terrain's box and bounding radius in its own space.
	virtual void GetBound_Box(CBox3Dfp32& _Box) = 0;
	virtual fp32 GetBound_Sphere() = 0;
	// True when the segment hits the terrain in a medium of _MediumFlags; _pInfo may be
	// null.
	virtual bool Phys_IntersectLine(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int _MediumFlags, CCollisionInfo* _pInfo) = 0;
	// Lights the terrain through the tracer's bounds, lights and line tests, with the
	// light build's flags, texel size and supersampling exponent; answers the model's
	// own result.
	virtual int Light(CZdk_Tracer* _pTracer, int _Flags, fp32 _TexelSize, int _SuperSampling) = 0;
	// Saves the landscape file under the full path given.
	virtual void Write(CStr _FileName) = 0;
};

#endif
