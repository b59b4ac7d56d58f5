// Registry text with includes from arbitrary bytes: the input is cut at zero bytes into
// up to four files of one RAM folder, "main.xrg", "a.xrg", "b.xrg" and "c.xrg"; main is
// read with XRG_Read, so "*INCLUDE a.xrg" (and the platform forms) read the others,
// also in cycles and from inside scopes. Reading must give a tree or raise CCException.
#include "MRTC_Exception.h"
#include "Misc/MRegistry.h"
#include "driver/FuzzRamFile.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > 1 << 18)
		return 0;
	static const char* s_lNames[] = {"RAM:inc/main.xrg", "RAM:inc/a.xrg", "RAM:inc/b.xrg", "RAM:inc/c.xrg"};
	WriteRamFiles(s_lNames, 4, _pData, _Size);
	try
	{
		spCRegistry spRoot(new CRegistry_Dynamic);
		spRoot->XRG_Read(CStr(s_lNames[0]), false);
		spRoot->GetNumNodes_r();
	}
	catch (CCException&)
	{
	}
	RemoveRamFiles(s_lNames, 4);
	return 0;
}
