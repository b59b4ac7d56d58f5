// The key reader of the effect models' parameter blocks.
#include "ParamsBase.h"

#include "XRCustomModel.h"

namespace
{
bool IsTrimmed(char _c)
{
	return _c == 8 || _c == 9 || _c == 10 || _c == 13 || _c == 32;
}

// Start < End is tested before a character is read, so empty text is never indexed. Text of blanks
// alone ends with Start equal to End and gives an empty string; a blank, "12" and a tab give Start
// 1, End 3 and the value "12".
CStr TrimValue(const CStr& _Value)
{
	const char* p = _Value.Str();
	int Start = 0, End = _Value.Len();
	while (Start < End && IsTrimmed(p[Start]))
		Start++;
	while (End > Start && IsTrimmed(p[End - 1]))
		End--;
	return _Value.SubStr(Start, End - Start);
}
} // namespace

bool Params_ReadKey(const char* _pKey, const CStr& _Value, const CStr& _Name, void* _pDest, int32 _Kind, void* _pExtra)
{
	if (!_pDest || !_pKey || _Kind < PARAMS_SURFACE || _Kind > PARAMS_STRING)
		return false;
	if (CStrBase::Compare(_Name, _pKey) != 0)
		return false;
	const CStr Value = TrimValue(_Value);
	switch (_Kind)
	{
	case PARAMS_SURFACE:
	{
		// The cast is unchecked: _pExtra must be the model for this kind, but a name table for
		// PARAMS_FLAGS.
		CXR_Model_Custom* pModel = static_cast<CXR_Model_Custom*>(_pExtra);
		*static_cast<int16*>(_pDest) = int16(uint16(pModel ? pModel->GetSurfaceID(Value.Str()) : 0));
		break;
	}
	case PARAMS_FP32:
		*static_cast<fp32*>(_pDest) = fp32(Value.Val_fp8());
		break;
	// Signed and unsigned fields share one store because their low bits are the same: "-1" stores
	// 0xFF, and "300" stores 44.
	case PARAMS_INT8:
	case PARAMS_UINT8:
		*static_cast<uint8*>(_pDest) = uint8(uint32(Value.Val_int()));
		break;
	case PARAMS_INT16:
	case PARAMS_UINT16:
		*static_cast<uint16*>(_pDest) = uint16(uint32(Value.Val_int()));
		break;
	case PARAMS_INT32:
	case PARAMS_UINT32:
		*static_cast<int32*>(_pDest) = Value.Val_int();
		break;
	case PARAMS_VEC2:
		static_cast<CVec2Dfp32*>(_pDest)->ParseString(Value);
		break;
	case PARAMS_VEC3:
		static_cast<CVec3Dfp32*>(_pDest)->ParseString(Value);
		break;
	case PARAMS_VEC4:
		static_cast<CVec4Dfp32*>(_pDest)->ParseString(Value);
		break;
	case PARAMS_COLOR:
	{
		CVec4Dfp32& Color = *static_cast<CVec4Dfp32*>(_pDest);
		Color.ParseColor(Value, false);
		// The factor is about 1/255, so 128 becomes roughly 0.502.
		for (int i = 0; i < 4; i++)
			Color.k[i] *= 0.003921569f;
		break;
	}
	case PARAMS_FLAGS:
		*static_cast<uint32*>(_pDest) = uint32(Value.TranslateFlags(static_cast<const char**>(_pExtra)));
		break;
	case PARAMS_STRING:
		*static_cast<CStr*>(_pDest) = Value;
		break;
	}
	// True means the key was matched, not that its text parsed.
	return true;
}
