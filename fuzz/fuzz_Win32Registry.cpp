// The headless window back end's registry file from arbitrary bytes: it either loads
// or raises CCException with the store unchanged; a store that loaded is written back
// and must load again to the same text.
#include "MRTC_Exception.h"
#include "MWin32_Backend.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > 1 << 20)
		return 0;
	CWin32_HeadlessBackend Backend;
	try
	{
		Backend.LoadRegistryText(_pData, _Size, "fuzz");
	}
	catch (CCException&)
	{
		return 0;
	}
	std::string Text = Backend.SaveRegistryText();
	CWin32_HeadlessBackend Again;
	Again.LoadRegistryText((const uint8*)Text.data(), Text.size(), "fuzz again");
	if (Again.SaveRegistryText() != Text)
		abort();
	return 0;
}
