// Parses vector and colour texts, as read from registry and entity keys, from
// arbitrary bytes.
#include "MMath.h"
#include "MRTC_Exception.h"
#include "MRTC_Str.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	std::string Text((const char*)_pData, _Size);
	try
	{
		CVec3Dfp32 v;
		v.ParseString(Text.c_str());
		CVec3Dfp64 w;
		w.ParseString(Text.c_str());
		CVec3Dfp32 c;
		c.ParseColor(Text.c_str(), true);
		c.ParseColor(Text.c_str(), false);
	}
	catch (CCException&)
	{
	}
	return 0;
}
