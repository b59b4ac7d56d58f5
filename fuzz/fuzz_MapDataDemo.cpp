// Reads arbitrary bytes as a data file holding a demo's "NAME" and "RESOURCES"
// entries and hands it to a client mapping (CMapData::Read) over a resource manager
// with an empty data folder. Any fault must be a CCException.
#include "TestSystem.h"
#include "WDataCore.h"
#include "WMapData.h"

#include "MDataFile.h"
#include "MFile.h"

#include <cstring>

namespace
{
// One manager for the whole run; what an input made is dropped after it.
CWorldDataCore* Manager()
{
	static TPtr<CWorldDataCore> s_spWData;
	static bool s_bTried = false;
	if (!s_bTried)
	{
		s_bTried = true;
		spCRegistry spReg = new CRegistry_Dynamic;
		spReg->AddKey("WORLDPATH", "/nonexistent/zdk_fuzz_data/");
		TPtr<CWorldDataCore> spWData = new CWorldDataCore;
		try
		{
			spWData->Create(spReg, 0);
			s_spWData = spWData;
		}
		catch (CCException&)
		{
		}
	}
	return s_spWData;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	NTestSupport::ProcessTestSystem();
	if (_Size > (1 << 16))
		return 0;
	CWorldDataCore* pWData = Manager();
	TList_Vector<uint8> lBytes;
	lBytes.SetLen(int(_Size));
	if (_Size)
		memcpy(lBytes.GetBasePtr(), _pData, _Size);
	{
		spCMapData spMapData = new CMapData;
		spMapData->Create(spCWorldData(pWData));
		spMapData->SetFlags(CMapData::MAPDATA_CLOSED);
		try
		{
			TPtr<CCFile> spFile = new CCFile;
			spFile->Open(lBytes, FILEMODE_READ | FILEMODE_BINARY);
			CDataFile DFile;
			DFile.OpenFileAtStart(spFile);
			spMapData->Read(&DFile);
			for (int i = 0; i < spMapData->GetNumResources(); i++)
				spMapData->GetResourceName(i);
		}
		catch (CCException&)
		{
		}
	}
	if (pWData)
		pWData->Resource_DeleteUnreferenced(-1);
	return 0;
}
