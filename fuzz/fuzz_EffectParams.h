// Reads one effect-creation value as every kind of the parameter blocks' key reader,
// and as a four-number vector. Shared by the fuzz target and the truncation test.
#ifndef FUZZ_EFFECTPARAMS_H
#define FUZZ_EFFECTPARAMS_H

#include "MMath.h"
#include "MRTC_Str.h"
#include "ParamsBase.h"
#include "XRCustomModel.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace NFuzzEffectParams
{
// A model without contexts: surface names resolve to 0, as for a model created before
// its surfaces are loaded.
class CModel : public CXR_Model_Custom
{
};

// Every kind (0 and 15 outside the table) on the text; the values read are folded into
// the returned word so nothing is optimised away.
inline uint32 ReadAll(const uint8_t* _pData, size_t _Size)
{
	static const char* s_lNames[] = {"zero", "one", "two", "abh", "mtu", nullptr};
	const std::string Text(reinterpret_cast<const char*>(_pData), _Size);
	const CStr Value(Text.c_str());
	const CStr Name("KEY");
	TPtr<CModel> spModel = new CModel;
	uint32 Fold = 0;
	for (int Kind = 0; Kind <= 15; Kind++)
	{
		union
		{
			int16 m_Surface;
			fp32 m_Float;
			uint8 m_Byte;
			uint16 m_Word;
			int32 m_Int;
			uint32 m_Mask;
		} Scalar;
		Scalar.m_Int = 0;
		CVec4Dfp32 Vec(0, 0, 0, 0); // room for kinds 9-12
		CStr Str;
		void* pDest = (Kind >= 9 && Kind <= 12) ? static_cast<void*>(&Vec) : (Kind == 14) ? static_cast<void*>(&Str) : static_cast<void*>(&Scalar);
		void* pExtra = (Kind == 1) ? static_cast<void*>(spModel.Get()) : (Kind == 13) ? static_cast<void*>(s_lNames) : nullptr;
		if (Params_ReadKey("KEY", Value, Name, pDest, Kind, pExtra))
			Fold = Fold * 31 + uint32(Scalar.m_Int) + uint32(Str.Len()) + (Vec.x == Vec.x ? 1u : 2u);
	}
	CVec4Dfp32 v;
	v.ParseString(Text.c_str());
	Fold += (v.w == v.w) ? 1u : 0u;
	return Fold;
}
} // namespace NFuzzEffectParams

#endif
