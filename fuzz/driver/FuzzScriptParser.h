// The parser of the fuzz targets that compile script text: the language's statements
// and maths registered once for all runs, since registering costs more than most
// compiles.
#ifndef FUZZSCRIPTPARSER_H
#define FUZZSCRIPTPARSER_H

#include "Misc/MScript_Builtin.h"

inline CParser* FuzzLanguageParser()
{
	static TPtr<CBasicCommands> s_spBasic = new CBasicCommands;
	static TPtr<CMathCommands> s_spMath = new CMathCommands;
	static TPtr<CParser> s_spParser = [] {
		TPtr<CParser> spNew = new CParser;
		spNew->RegClass(s_spBasic);
		spNew->RegClass(s_spMath);
		return spNew;
	}();
	return s_spParser;
}

#endif
