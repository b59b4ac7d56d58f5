// Reading a source key's name and value as 8-bit text, whichever width the registry
// file had. Shared by the compiler's readers only.
#ifndef XRANIMGRAPHCOMPILER_KEYS_H
#define XRANIMGRAPHCOMPILER_KEYS_H

#include "Misc/MRegistry.h"

inline CStr XRAGC_KeyName(const CRegistry* _pKey)
{
	return _pKey->GetThisName().Ansi();
}

inline CStr XRAGC_KeyValue(const CRegistry* _pKey)
{
	return _pKey->GetThisValue().Ansi();
}

// True when _Text begins with _pPrefix (case-sensitive).
inline bool XRAGC_BeginsWith(const CStr& _Text, const char* _pPrefix)
{
	return strncmp(_Text.Str(), _pPrefix, strlen(_pPrefix)) == 0;
}

#endif
