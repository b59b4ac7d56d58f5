// The wave step of compile scripts: ScanWawes merges the wave containers that the
// sources match into one container at "dest", recompressing every wave with the codec
// named by "codec" (a codec id such as "VORB" or "XACM") at "quality" when one is given.
// Files whose names begin with "T_" (any case) are left out.
#include "ZDK_Compiler.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "Misc/MRegistry.h"
#include "Sound/MWaveContainer.h"

class CZdk_Compile_ScanWawes : public CZdk_Compile_FileBrowser
{
	MRTC_DECLARE;

public:
	void ProcessFileList(CRegistry* _pNode, TList_Vector<CStr> _lFiles, CStr _Dest) override
	{
		// Build the merged container from every matched file.
		spCWaveContainer_Plain spMerged = new CWaveContainer_Plain;
		if (!spMerged)
			ThrowMemError("CZdk_Compile_ScanWawes::ProcessFileList");
		for (int i = 0; i < _lFiles.Len(); i++)
		{
			const CStr& File = _lFiles[i];
			if (File.GetFilename().UpperCase().Find("T_") == 0)
				continue;
			LogToSystemLog(CStr("    Processing ") + File);
			spMerged->AddZdk(File, false);
		}

		// Recompress only when a codec is named.
		const CStr Codec = _pNode->GetValue("codec", CStr());
		if (Codec.Len())
			spMerged->Compress(Codec.Str(), _pNode->GetValuef("quality", 0.0f));

		// Write it where "dest" says.
		spMerged->WriteZdk(_Dest);
	}
};
MRTC_IMPLEMENT_DYNAMIC(CZdk_Compile_ScanWawes, CZdk_Compile_FileBrowser);
