// What the fuzz targets of the resource classes share: one resource manager for the
// whole run over a data folder of its own (made on first use), and the writing of an
// input as a data file below it. Free of GoogleTest.
#ifndef FUZZWORLDDATA_H
#define FUZZWORLDDATA_H

#include "FuzzTempFolder.h"
#include "TestSystem.h"
#include "WDataCore.h"
#include "Misc/MConsole.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// The data folder ("" when it could not be made), ending in "/"; removed when the
// process ends.
inline const std::string& Fuzz_DataFolder()
{
	static CFuzzTempFolder s_Folder("zdk_fuzz_data");
	return s_Folder.m_Path;
}

// The manager over the data folder, or null when it cannot be made.
inline CWorldDataCore* Fuzz_WorldData()
{
	static TPtr<CWorldDataCore> s_spWData;
	static bool s_bTried = false;
	if (!s_bTried)
	{
		s_bTried = true;
		NTestSupport::ProcessTestSystem();
		// The manager refuses to start without the system console, and a run of one
		// target alone has none: register one for the whole run.
		static TPtr<CConsole> s_spCon;
		if (!MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.CONSOLE"))
		{
			s_spCon = new CConsole;
			s_spCon->Create(64, CStr("SYSTEM.CONSOLE"));
			MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(s_spCon.Get()), "SYSTEM.CONSOLE");
		}
		spCRegistry spReg = new CRegistry_Dynamic;
		spReg->AddKey("WORLDPATH", Fuzz_DataFolder().c_str());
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

// Writes the input as the file _Rel below the data folder; false when it cannot.
inline bool Fuzz_WriteDataFile(const char* _Rel, const uint8_t* _pData, size_t _Size)
{
	if (Fuzz_DataFolder().empty())
		return false;
	const std::filesystem::path Path = std::filesystem::path(Fuzz_DataFolder()) / _Rel;
	std::error_code Ec;
	std::filesystem::create_directories(Path.parent_path(), Ec);
	std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
	Out.write(reinterpret_cast<const char*>(_pData), std::streamsize(_Size));
	return bool(Out);
}

#endif
