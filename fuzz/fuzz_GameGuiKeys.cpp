// The game's front-end window classes from arbitrary keys and GUI files: creation,
// "Init", keys, an update, a paint and a refresh (FuzzGameGuiKeys.h).
#include "FuzzGameGuiKeys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	Fuzz_GameGuiKeys(_pData, _Size);
	return 0;
}
