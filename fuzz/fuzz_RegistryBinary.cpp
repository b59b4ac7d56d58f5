// Reads arbitrary bytes as a binary registry record (through a memory file) and walks
// the tree that results. Any fault must be a CCException.
#include "Misc/MRegistry.h"

#include "MFile.h"
#include "MRTC_Exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > (1 << 20))
		return 0;
	try
	{
		TPtr<CCFile> spFile = new CCFile;
		spFile->Open((void*)_pData, int(_Size), int(_Size));
		spCRegistry spReg = new CRegistry_Dynamic;
		spReg->Read(spFile.Get());
		// What was read can be counted and written again.
		spReg->GetNumNodes_r();
		TList_Vector<uint8> lOut;
		CCFile Out;
		Out.Open(lOut, FILEMODE_WRITE | FILEMODE_BINARY);
		spReg->Write(&Out);
	}
	catch (CCException&)
	{
	}
	return 0;
}
