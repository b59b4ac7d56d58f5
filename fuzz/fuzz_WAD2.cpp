// Reads arbitrary bytes as a WAD2 archive into an editable texture container through
// AddFromWAD, then writes what was read as an archive again (after quantising it to
// one palette when it holds several). Any fault must be a CCException.
#include "Raster/MTextureContainer_Plain.h"
#include "MFile.h"
#include "MFile_DiskUtil.h"
#include "MRTC_Exception.h"
#include "MRTC_ObjectManager.h"

#include "FuzzTextureContext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > (1 << 20))
		return 0;
	Fuzz_EnsureTextureContext();
	const char* pName = "RAM:fuzz_wad2.wad";
	Fuzz_WriteFile(pName, _pData, _Size);
	spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
	try
	{
		spTC->AddFromWAD(pName);
	}
	catch (CCException&)
	{
	}
	try
	{
		if (spTC->GetNumTextures() && spTC->GetNumPalettes() != 1)
			spTC->Quantize(nullptr);
		spTC->WriteWAD("RAM:fuzz_wad2_out.wad");
		CDiskUtil::DelFile("RAM:fuzz_wad2_out.wad");
	}
	catch (CCException&)
	{
	}
	CDiskUtil::DelFile(pName);
	return 0;
}
