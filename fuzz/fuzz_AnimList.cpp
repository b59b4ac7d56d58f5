// Reads arbitrary bytes as animation-list registry text through the two list readers:
// the 256-slot list (ANL) and the animation-graph list (XAL), each of which may chain
// to other lists of the data folder. Any fault must be a CCException.
#include "FuzzWorldData.h"

#include "WDataRes_Anim.h"
#include "WDataRes_AnimGraph.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > (1 << 16))
		return 0;
	CWorldDataCore* pWData = Fuzz_WorldData();
	if (!pWData || !Fuzz_WriteDataFile("ANIM/Fuzz.XRG", _pData, _Size))
		return 0;
	try
	{
		TPtr<CWRes_AnimList> spList = new CWRes_AnimList;
		if (spList->Create(pWData, "ANL:Fuzz", nullptr, WRESOURCE_CLASS_ANIMLIST))
			for (int i = 0; i < CWRes_AnimList::MAX_SLOTS; i++)
			{
				spList->GetSequence(i);
				spList->GetAnim(i, false);
			}
	}
	catch (CCException&)
	{
	}
	try
	{
		TPtr<CWRes_AGAnimList> spList = new CWRes_AGAnimList;
		spList->Create(pWData, "XAL:Fuzz", nullptr, WRESOURCE_CLASS_AGANIMLIST);
	}
	catch (CCException&)
	{
	}
	pWData->Resource_DeleteUnreferenced(-1);
	return 0;
}
