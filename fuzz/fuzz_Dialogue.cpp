// Reads arbitrary bytes as a dialogue file (registry text whose DIALOGUE key may name
// a parent dialogue of the data folder), registers the lines' sounds in a mapping and
// builds each line's node as the writer would. Any fault must be a CCException.
#include "FuzzWorldData.h"

#include "WDataRes_Sound.h"
#include "WMapData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > (1 << 16))
		return 0;
	CWorldDataCore* pWData = Fuzz_WorldData();
	if (!pWData || !Fuzz_WriteDataFile("DIALOGUES/Fuzz.XRG", _pData, _Size))
		return 0;
	{
		spCMapData spMapData = new CMapData;
		spMapData->Create(spCWorldData(pWData));
		try
		{
			TPtr<CWRes_Dialogue> spDlg = new CWRes_Dialogue;
			if (spDlg->Create(pWData, "DLG:Fuzz", spMapData, WRESOURCE_CLASS_DIALOGUE))
			{
				spDlg->RegisterSounds(spMapData);
				for (int i = 0; i < spDlg->GetNumItems(); i++)
					spDlg->GetItem(i)->CreateRegistry();
			}
		}
		catch (CCException&)
		{
		}
	}
	pWData->Resource_DeleteUnreferenced(-1);
	return 0;
}
