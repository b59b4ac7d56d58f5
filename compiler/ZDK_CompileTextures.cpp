// The texture steps of compile scripts that inspect compiled texture containers:
// FindTexture reports which containers hold a texture whose name contains a text.
#include "ZDK_Compiler.h"

#include "MDataFile.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "Misc/MRegistry.h"
#include "Raster/MTextureContainer_VirtualXTC.h"
#include "Raster/MTextureContainer_VirtualXTC2.h"

namespace
{
// The container of an XTC file, read through the streamed reader of its layout: only
// the directory is read, no pixels. "IMAGEDIRECTORY5" at the root means the XTC2
// layout, anything else the plain one.
TPtr<CTextureContainer> OpenTextureContainer(const CStr& _File)
{
	CDataFile DFile;
	DFile.Open(_File.Str());
	DFile.PushPosition();
	const bool bXTC2 = DFile.GetNext("IMAGEDIRECTORY5");
	DFile.PopPosition();
	TPtr<CTextureContainer> spTC;
	if (bXTC2)
	{
		spCTextureContainer_VirtualXTC2 spV = new CTextureContainer_VirtualXTC2;
		spV->Create(&DFile, 0);
		spTC = spV.Get();
	}
	else
	{
		spCTextureContainer_VirtualXTC spV = new CTextureContainer_VirtualXTC;
		spV->Create(&DFile, 4);
		spTC = spV.Get();
	}
	DFile.Close();
	return spTC;
}
} // namespace

// ---------------------------------------------------------------------------------
// FindTexture: per file, the textures whose names contain "TextureName" (without
// regard to case), with their local index.
// ---------------------------------------------------------------------------------
class CZdk_Compile_FindTexture : public CZdk_Compile_FileBrowser
{
	MRTC_DECLARE;

public:
	void ProcessFile(CRegistry* _pNode, CStr _File, CStr) override
	{
		const CStr Wanted = _pNode->GetValue("TextureName").UpperCase();
		TPtr<CTextureContainer> spTC = OpenTextureContainer(_File);
		bool bFirst = true;
		for (int i = 0; i < spTC->GetNumLocal(); i++)
		{
			const CStr Name = spTC->GetName(i);
			if (Name.UpperCase().Find(Wanted.Str()) < 0)
				continue;
			if (bFirst)
				LogToSystemLog(CStr("Container: %s", _File.Str()));
			bFirst = false;
			LogToSystemLog(CStr("- found: '%s', index: %d", Name.Str(), i));
		}
	}
};
MRTC_IMPLEMENT_DYNAMIC(CZdk_Compile_FindTexture, CZdk_Compile_FileBrowser);
