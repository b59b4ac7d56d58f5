// Parameter blocks of the effect models: a small object inside a model that knows the
// model's key table (names, value kinds, destinations, defaults) and derives from the
// read values a flags word for the model's per-frame code. A model fills its block
// while it is created: SetDefaults, then its creation text through
// CXR_Model_Custom::ParseKeys, each key handed to EvalKey, then Finalize.
//
// Creation text is outside data: every value is read safely; a number that does not
// parse reads as 0 and an integer too large for its field keeps its low bits.
#ifndef PARAMSBASE_H
#define PARAMSBASE_H

#include "MMath.h"
#include "MRTC_Str.h"

class CXR_Model_Custom;

class CParamsBase
{
public:
	virtual ~CParamsBase() {}
	// Every field's default (surface defaults resolved by name through the model).
	virtual void SetDefaults(CXR_Model_Custom* _pModel) = 0;
	// Tries the block's keys in a fixed order, each through Params_ReadKey; true when
	// one of them took the value.
	virtual bool EvalKey(const CStr& _Name, const CStr& _Value, CXR_Model_Custom* _pModel) = 0;
	// Clamps values and computes the block's flags word.
	virtual void Finalize(CXR_Model_Custom* _pModel) = 0;
};

// Value kinds of Params_ReadKey.
enum
{
	PARAMS_SURFACE = 1,  // int16: CXR_Model_Custom::GetSurfaceID of the text (extra: the model; none stores 0)
	PARAMS_FP32 = 2,     // fp32
	PARAMS_INT8 = 3,     // the low byte of the integer
	PARAMS_INT16 = 4,    // the low 16 bits
	PARAMS_INT32 = 5,
	PARAMS_UINT8 = 6,
	PARAMS_UINT16 = 7,
	PARAMS_UINT32 = 8,
	PARAMS_VEC2 = 9,     // CVec2Dfp32: a missing later number repeats the one before
	PARAMS_VEC3 = 10,    // CVec3Dfp32: likewise
	PARAMS_VEC4 = 11,    // CVec4Dfp32: a missing number is 0
	PARAMS_COLOR = 12,   // CVec4Dfp32 (red, green, blue, alpha) in 0..1 from 0..255 text or 0xAARRGGBB
	PARAMS_FLAGS = 13,   // uint32 mask of flag names (extra: a null-terminated name table) and numbers
	PARAMS_STRING = 14,  // CStr
};

// When _pName is exactly _pKey (case-sensitive) and _pDest is not null: stores the
// value (trimmed of characters 8-10, 13 and 32 at both ends) at _pDest as _Kind says
// and returns true. Otherwise, and for a kind outside 1-14, nothing is stored and the
// answer is false. _pDest must point at the kind's type.
bool Params_ReadKey(const char* _pKey, const CStr& _Value, const CStr& _Name, void* _pDest, int32 _Kind,
	void* _pExtra = nullptr);

#endif
