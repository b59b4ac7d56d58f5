// The hash step of compile scripts: ScanUniqueHashes checks that the names the engine
// turns into 32-bit IDs (StringToHash of texture, surface, wave and sound-effect
// names) stay unique over every container the sources match. Two different names
// with one ID are an error; one name met again, in any letter case, is not.
//
// The containers are outside data: each is read through the engine's own readers,
// which refuse a bad file with a CCException naming it.
#include "ZDK_Compiler.h"

#include "MDataFile.h"
#include "MMisc.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "Misc/MRegistry.h"
#include "Raster/MTextureContainer_VirtualXTC2.h"
#include "Sound/MSFXDesc.h"
#include "Sound/MWaveContainer.h"
#include "XRSurf.h"

#include <strings.h>
#include <unordered_map>

namespace
{
// The names of the surfaces of the "SURFACES" entry at the end of _lPath (entries
// descended into from the top of the file); none when an entry of the path is missing.
void CollectSurfaces(const CStr& _File, std::initializer_list<const char*> _lPath, TList_Vector<CStr>& _lNames)
{
	CDataFile DFile;
	DFile.Open(_File.Str());
	int iStep = 0;
	const int nSteps = int(_lPath.size());
	for (const char* pEntry : _lPath)
	{
		if (!DFile.GetNext(pEntry))
		{
			DFile.Close();
			return;
		}
		if (++iStep < nSteps && !DFile.GetSubDir())
		{
			DFile.Close();
			return;
		}
	}
	TList_Vector<TPtr<CXW_Surface>> lspSurfaces;
	CXW_Surface::Read(DFile.GetFile().Get(), lspSurfaces, DFile.GetUserData());
	for (int i = 0; i < lspSurfaces.Len(); i++)
		if (lspSurfaces[i])
			_lNames.Add(lspSurfaces[i]->m_Name);
	DFile.Close();
}

bool HasEntry(const CStr& _File, const char* _pEntry)
{
	CDataFile DFile;
	DFile.Open(_File.Str());
	const bool bHas = DFile.GetNext(_pEntry);
	DFile.Close();
	return bHas;
}
} // namespace

class CZdk_Compile_ScanUniqueHashes : public CZdk_Compile_FileBrowser
{
	MRTC_DECLARE;

public:
	// One hash and the first name seen with it, in order of first appearance.
	struct CHashName
	{
		uint32 m_Hash;
		CStr m_Name;
	};

	// The names of one container, source by source.
	static TList_Vector<CStr> CollectNames(const CStr& _File)
	{
		TList_Vector<CStr> lNames;
		// Textures of a streamed texture container.
		if (HasEntry(_File, "IMAGEDIRECTORY5"))
		{
			TPtr<CTextureContainer_VirtualXTC2> spTC = new CTextureContainer_VirtualXTC2;
			spTC->Create(_File, 0);
			for (int i = 0; i < spTC->GetNumLocal(); i++)
				lNames.Add(spTC->GetName(i));
		}
		// Surfaces of a surface container.
		CollectSurfaces(_File, {"SURFACES"}, lNames);
		// Sound-effect descriptions, then waves, of a wave container.
		if (HasEntry(_File, "WAVEINFO"))
		{
			spCWaveContainer_Plain spWaves = new CWaveContainer_Plain;
			spWaves->AddZdk(_File, true);
			for (int i = 0; i < spWaves->GetSFXCount(); i++)
				if (CSC_SFXDesc* pDesc = spWaves->GetSFXDesc(i))
					lNames.Add(pDesc->m_Name);
			for (int i = 0; i < spWaves->GetWaveCount(); i++)
				lNames.Add(spWaves->GetName(i));
		}
		// Surfaces of a world's first BSP model and of an engine model.
		CollectSurfaces(_File, {"BSPMODELS", "BSPMODEL", "SURFACES"}, lNames);
		CollectSurfaces(_File, {"EXTENDEDMODEL", "SURFACES"}, lNames);
		return lNames;
	}

	// Enters one container's names into the pairs: a hash met with another name is a
	// collision, logged and counted. Answers the collisions found.
	static int AddNames(const TList_Vector<CStr>& _lNames, TList_Vector<CHashName>& _lPairs,
		std::unordered_map<uint32, int>& _Index)
	{
		int nErrors = 0;
		for (int i = 0; i < _lNames.Len(); i++)
		{
			const CStr& Name = _lNames[i];
			const uint32 Hash = StringToHash(Name.Str());
			const auto It = _Index.find(Hash);
			if (It == _Index.end())
			{
				_Index.emplace(Hash, _lPairs.Len());
				_lPairs.Add(CHashName {Hash, Name});
				continue;
			}
			const CStr& Stored = _lPairs[It->second].m_Name;
			if (strcasecmp(Stored.Str() ? Stored.Str() : "", Name.Str() ? Name.Str() : "") == 0)
				continue;
			LogToSystemLog(CStr("ERROR: ID collision detected! '%s' and '%s' both gives the ID %u.", Name.Str(),
				Stored.Str(), Hash));
			nErrors++;
		}
		return nErrors;
	}

	void ProcessFileList(CRegistry*, TList_Vector<CStr> _lFiles, CStr) override
	{
		TList_Vector<CHashName> lPairs;
		// The look-up of the first pair of a hash; the pairs keep their order.
		std::unordered_map<uint32, int> Index;
		for (int i = 0; i < _lFiles.Len(); i++)
		{
			const TList_Vector<CStr> lNames = CollectNames(_lFiles[i]);
			LogToSystemLog(CStr("- Container '%s', %d names found", _lFiles[i].Str(), lNames.Len()));
			m_nErrors += AddNames(lNames, lPairs, Index);
		}
		LogToSystemLog("");
		LogToSystemLog(CStr("Total number of strings: %d", lPairs.Len()));
	}
};
MRTC_IMPLEMENT_DYNAMIC(CZdk_Compile_ScanUniqueHashes, CZdk_Compile_FileBrowser);
