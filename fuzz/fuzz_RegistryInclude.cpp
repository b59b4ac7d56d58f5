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
	size_t Pos = 0;
	for (int i = 0; i < 4; i++)
	{
		const uint8_t* pZero = Pos < _Size ? (const uint8_t*)memchr(_pData + Pos, 0, _Size - Pos) : nullptr;
		size_t End = (pZero && i < 3) ? size_t(pZero - _pData) : _Size;
		WriteRamFile(s_lNames[i], _pData + Pos, End - Pos);
		Pos = End < _Size ? End + 1 : _Size;
	}
	try
	{
		spCRegistry spRoot(new CRegistry_Dynamic);
		spRoot->XRG_Read(CStr(s_lNames[0]), false);
		spRoot->GetNumNodes_r();
	}
	catch (CCException&)
	{
	}
	for (const char* pName : s_lNames)
		RemoveRamFile(CStr(pName));
	return 0;
}
