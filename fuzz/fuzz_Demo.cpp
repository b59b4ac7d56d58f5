// Reads arbitrary bytes as a demo file (".XDM"): a world client opens it for playback
// (Demo_Get: the data file, the map data's names and resources, the recorded client
// state and the message stream) and plays every recorded frame (Demo_Refresh). A bad
// file must end in a CCException; a file that opens must play out without crashing.
#include "Client/WClientClass.h"

#include "TestSystem.h"

#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	NTestSupport::ProcessTestSystem();
	if (_Size > (1 << 16))
		return 0;
	static const std::string s_Path = "/tmp/zdk_fuzz_demo_" + std::to_string(getpid()) + ".XDM";
	{
		FILE* pFile = fopen(s_Path.c_str(), "wb");
		if (!pFile)
			return 0;
		if (_Size)
			fwrite(_pData, 1, _Size, pFile);
		fclose(pFile);
	}
	TPtr<CWorld_ClientCore> spClient = new CWorld_ClientCore;
	try
	{
		spClient->Create(CWorld_Client::MODE_PRIMARY, nullptr, nullptr, nullptr, nullptr, 0);
	}
	catch (CCException&)
	{
		__builtin_trap(); // the client itself must come up
	}
	try
	{
		spClient->Demo_Get(s_Path.c_str());
		for (int i = 0; i < 4096 && spClient->Demo_Refresh(); i++)
			;
	}
	catch (CCException&)
	{
	}
	spClient = nullptr;
	remove(s_Path.c_str());
	return 0;
}
