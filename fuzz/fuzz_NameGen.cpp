// Name definitions (".NAM") from arbitrary bytes: CNameGen::ReadDef reads a RAM file,
// then a few names are drawn from whatever groups it built. Reading and drawing must
// either succeed or raise CCException.
#include "MRTC_Exception.h"
#include "NameGen.h"
#include "driver/FuzzRamFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > 1 << 16)
		return 0;
	WriteRamFile("RAM:fuzz_names.nam", _pData, _Size);
	TPtr<CNameGen> spGen = new CNameGen;
	bool bRead = true;
	try
	{
		spGen->ReadDef(CStr("RAM:fuzz_names.nam"));
	}
	catch (CCException&)
	{
		bRead = false;
	}
	RemoveRamFile(CStr("RAM:fuzz_names.nam"));
	if (bRead)
	{
		try
		{
			spGen->GenerateNames(3);
		}
		catch (CCException&)
		{
		}
	}
	return 0;
}
