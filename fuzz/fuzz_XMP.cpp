// The XMP map reader on arbitrary map text: the input is cut at zero bytes into the
// main map "tworooms.xmp", the prefab "prefabs/pillar.xmp" and the sub-map
// "tworooms_sub.xmp" of one RAM folder, which is the content folder; the main map is
// read into a world with the test surfaces (LoadXMP, clone expansion, sub-maps and
// AddToWorld). Reading must give a world or a CCException, and a failed map must leave
// the world empty.
#include "MRTC_Exception.h"
#include "compiler/XMPFixture.h"
#include "driver/FuzzRamFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > 1 << 16)
		return 0;
	static const char* s_lNames[] = {"RAM:xmpfuzz/tworooms.xmp", "RAM:xmpfuzz/prefabs/pillar.xmp", "RAM:xmpfuzz/tworooms_sub.xmp"};
	WriteRamFiles(s_lNames, 3, _pData, _Size);
	TPtr<CXWorld> spWorld = NXMPTest::NewWorld();
	spWorld->m_ContentRoot = "RAM:xmpfuzz";
	try
	{
		spWorld->AddMap(CStr(s_lNames[0]), 0);
	}
	catch (CCException&)
	{
		if (spWorld->m_lspModels.Len() || spWorld->m_lspObjectAttributes.Len())
			abort();
	}
	RemoveRamFiles(s_lNames, 3);
	return 0;
}
