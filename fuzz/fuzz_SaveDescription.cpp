// The save description of the front end's save list from arbitrary bytes as the
// current save: either a description or the failed-load text, never a crash.
#include "MWinCtrlMod_Lists.h"

#include "MRTC_Exception.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	TList_Vector<uint8> lFile;
	lFile.SetLen(int(_Size));
	for (size_t i = 0; i < _Size; i++)
		lFile[int(i)] = _pData[i];
	spCRegistry spSave = CMWnd_GameList::ReadSaveBytes(lFile);
	TPtr<CMWnd_GameList> spList = new CMWnd_GameList;
	const CStr Text = spList->DescribeSaveGame(spSave);
	if (spSave->GetValuei("FILESTATUS", 0) == 1 && Text.Ansi() != CStr("\xA7LMSG_GAMELOADFAILED"))
		abort();
	return 0;
}
