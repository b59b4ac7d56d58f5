// Reads arbitrary bytes as a registry delta from a server and applies it to a small
// client tree. Any fault must be a CCException, and a refused delta changes nothing.
#include "WRegReplicator.h"

#include "MRTC_Exception.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > (1 << 16))
		return 0;
	spCRegistry spTree = new CRegistry_Dynamic;
	spTree->SetThisKey("ROOT", "value");
	spTree->AddKeyi("A", 5);
	spTree->AddKey("B", "text");
	spTree->FindChild("B")->AddKeyf("C", 1.5f);
	const int nNodes = spTree->GetNumNodes_r();
	try
	{
		const int n = UnpackDeltaRegistry_r(spTree, _pData, int(_Size), 0);
		if (n < 1 || n > int(_Size))
			__builtin_trap();
	}
	catch (CCException&)
	{
		if (spTree->GetNumNodes_r() != nNodes || spTree->GetThisUserFlags() != 0)
			__builtin_trap();
	}
	return 0;
}
