// Build scripts (".mpp") from arbitrary bytes: compiled by a parser with the language's
// statements and maths and the data-file builder's commands, then run. The builder's
// folder is a RAM folder, and inputs that could name a file outside it (a drive or
// device part needs ":" or "\\") are skipped, so every data file the script makes
// stays in memory and is removed after the run. A step budget of the harness ends
// endless loops; the script must finish or raise CCException.
#include "MRTC_Exception.h"
#include "MBuildrs.h"
#include "driver/FuzzScriptParser.h"
#include "driver/FuzzRamFile.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > 1 << 16 || (_Size && (memchr(_pData, ':', _Size) || memchr(_pData, '\\', _Size))))
		return 0;
	CParser* pParser = FuzzLanguageParser();

	TPtr<CDataFileBuilder> spBuilder = new CDataFileBuilder(CStr("RAM:mpp/"), false);
	pParser->RegClass(spBuilder);
	pParser->SetStepBudget(20000);
	try
	{
		std::vector<char> lText(_pData, _pData + _Size);
		TPtr<CScript> spScript = pParser->BuildScript(lText.data(), int(_Size));
		if (spScript)
			spScript->Execute(spScript->NewInstance());
	}
	catch (CCException&)
	{
	}
	if (pParser->m_CallDepth != 0)
		abort();
	pParser->SetStepBudget(-1);
	pParser->UnRegClass(spBuilder);
	TList_Vector<CStr> lMade = spBuilder->m_lFileNames;
	spBuilder = nullptr;
	for (int i = 0; i < lMade.Len(); i++)
		RemoveRamFile(lMade[i]);
	return 0;
}
