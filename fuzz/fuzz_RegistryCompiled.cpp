// Opens arbitrary bytes as a data file holding a compiled registry, reads it and walks
// every read-only node. Any fault must be a CCException.
#include "Misc/MRegistry_Compiled.h"

#include "MDataFile.h"
#include "MFile.h"
#include "MRTC_Exception.h"

namespace
{
int Walk(const CRegistry* _pReg)
{
	int n = 1 + _pReg->GetThisName().Len() + _pReg->GetThisValue().Len();
	for (int i = 0; i < _pReg->GetNumChildren(); i++)
		n += Walk(_pReg->GetChild(i));
	return n;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > (1 << 20))
		return 0;
	try
	{
		TPtr<CCFile> spFile = new CCFile;
		spFile->Open((void*)_pData, int(_Size), int(_Size));
		CDataFile DFile;
		DFile.OpenFileAtStart(spFile);
		CRegistryCompiled Compiled;
		Compiled.Read(&DFile);
		spCRegistry spRoot = Compiled.GetRoot();
		Walk(spRoot);
		spRoot->Find("A\\C");
	}
	catch (CCException&)
	{
	}
	return 0;
}
