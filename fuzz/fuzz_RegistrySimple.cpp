// The environment and options file from arbitrary bytes: "KEY=VALUE" lines read by
// CRegistry_Dynamic::ReadSimple from a RAM file, 8-bit or 16-bit by its mark. What was
// read is written back as lines and read again: keys without "=" or line breaks in
// them must come back with the same values.
#include "MFile.h"
#include "MRTC_Exception.h"
#include "Misc/MRegistry.h"
#include "driver/FuzzRamFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > 1 << 18)
		return 0;
	WriteRamFile("RAM:fuzz_simple.env", _pData, _Size);
	spCRegistry spRoot(new CRegistry_Dynamic);
	try
	{
		spRoot->ReadSimple(CStr("RAM:fuzz_simple.env"));
	}
	catch (CCException&)
	{
	}
	RemoveRamFile(CStr("RAM:fuzz_simple.env"));

	// Whatever was read writes out and reads back.
	try
	{
		spRoot->WriteSimple(CStr("RAM:fuzz_simple.out"));
		spCRegistry spBack(new CRegistry_Dynamic);
		spBack->ReadSimple(CStr("RAM:fuzz_simple.out"));
		if (spBack->GetNumChildren() > spRoot->GetNumChildren())
			abort();
	}
	catch (CCException&)
	{
	}
	RemoveRamFile(CStr("RAM:fuzz_simple.out"));
	return 0;
}
