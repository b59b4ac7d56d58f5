// The console's "exec" from arbitrary bytes: the input is cut at zero bytes into up to
// three RAM files, "RAM:con/main.con", "RAM:con/a.con" and "RAM:con/b.con"; main is
// executed as a script file with the console's commands, and may exec the others or
// itself. Inputs with "/" or "\\" are skipped, so no name reaches a disk folder other
// than the current one, and nothing the console offers writes files. A step budget of
// the harness ends endless loops; every run must finish or raise CCException.
#include "MRTC_Exception.h"
#include "MDA_Vector.h"
#include "Misc/MConsole.h"
#include "driver/FuzzRamFile.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > 1 << 16 || (_Size && (memchr(_pData, '/', _Size) || memchr(_pData, '\\', _Size))))
		return 0;
	static TPtr<CConsole> spCon = [] {
		TPtr<CConsole> spNew = new CConsole;
		spNew->Create(64, CStr("FUZZ.CONSOLE"));
		return spNew;
	}();
	static const char* s_lNames[] = {"RAM:con/main.con", "RAM:con/a.con", "RAM:con/b.con"};
	WriteRamFiles(s_lNames, 3, _pData, _Size);
	CParser* pParser = spCon->GetParser();
	int GlobalFlags = CListVectorCore::GetGlobalFlags();
	pParser->SetStepBudget(20000);
	try
	{
		spCon->ExecuteScriptFile(CStr(s_lNames[0]));
	}
	catch (CCException&)
	{
	}
	if (pParser->m_CallDepth != 0)
		abort();
	pParser->SetStepBudget(-1);
	CListVectorCore::SetGlobalFlags(GlobalFlags);
	RemoveRamFiles(s_lNames, 3);
	return 0;
}
