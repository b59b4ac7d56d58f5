// GUI registry text through the window system: the tree made from the first "WINDOW"
// node, a scripted input pumped through it, and a paint (FuzzGuiWindow.h).
#include "FuzzGuiWindow.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	Fuzz_GuiWindow(_pData, _Size);
	return 0;
}
