// Script text from arbitrary bytes, compiled by a parser that has the language's
// statements and maths registered (console lines, key bindings and build scripts all
// arrive this way). Compiling must either give a script or raise CCException; the
// script is not run, since arbitrary text may loop for ever.
#include "MRTC_Exception.h"
#include "driver/FuzzScriptParser.h"

#include <vector>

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
				spScript->NewInstance();
		}
		catch (CCException&)
		{
		}
	}
	return 0;
}
