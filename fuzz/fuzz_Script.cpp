// Script text from arbitrary bytes, compiled by a parser that has the language's
// statements and maths registered (console lines, key bindings and build scripts all
// arrive this way). Compiling must either give a script or raise CCException; a
// script with a main function is then run under a step budget (arbitrary text may
// loop for ever), and running it, too, may only raise CCException.
#include "MRTC_Exception.h"
#include "driver/FuzzScriptParser.h"

#include <vector>

namespace
{
// Statements one run may take: enough for the loops of short scripts, few enough that
// an endless one ends within a millisecond or so.
const int64 STEP_BUDGET = 20000;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > 1 << 16)
		return 0;
	CParser* pParser = FuzzLanguageParser();
	// Once as an exact-size copy with no trailing zero (the length bounds the text,
	// so any read past it is caught), once zero-terminated as the console passes it.
	for (bool bZero : {false, true})
	{
		std::vector<char> lText(_pData, _pData + _Size);
		if (bZero)
			lText.push_back(0);
		try
		{
			TPtr<CScript> spScript = pParser->BuildScript(lText.data(), int(_Size));
			if (spScript)
			{
				const int32 ID = spScript->NewInstance();
				if (bZero && spScript->GetMainFunction() != SCRIPT_NO_MAIN)
				{
					pParser->SetStepBudget(STEP_BUDGET);
					// A waiting script is left waiting: the next input starts afresh.
					spScript->Execute(ID);
				}
			}
		}
		catch (CCException&)
		{
		}
		pParser->SetStepBudget(-1);
	}
	return 0;
}
