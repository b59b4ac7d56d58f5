// Feeds arbitrary bytes to the engine-path readers: as engine-path data, as a whole
// "RESOURCE" entry, and wrapped as the one resource of an entry. Any fault must be a
// CCException; a path that reads must write, and what it writes must read back.
#include "ZDK_EnginePath.h"
#include "MRTC_Exception.h"

#include <cstring>
#include <vector>

namespace
{
void ReadWriteReadBack(const uint8* _pData, size_t _Size)
{
	CEnginePathKeys Keys;
	int Version = 0;
	try
	{
		Version = Keys.Read(_pData, int(_Size));
	}
	catch (CCException&)
	{
		return;
	}
	if (Version != ENGINEPATH_VERSION_UNPACKED && Version != ENGINEPATH_VERSION_PACKED)
		return;
	Keys.ReduceKeys(0.1f);
	for (bool bPacked : {true, false})
	{
		TList_Vector<uint8> lOut;
		if (!Keys.Write(lOut, bPacked))
			continue;
		// The writer's own output is always readable.
		CEnginePathKeys Back;
		int BackVersion = Back.Read(lOut.GetBasePtr(), lOut.Len());
		if (BackVersion != ENGINEPATH_VERSION_UNPACKED && BackVersion != ENGINEPATH_VERSION_PACKED)
			__builtin_trap();
		if (Back.GetNumSequences() != Keys.GetNumSequences())
			__builtin_trap();
	}
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > (1 << 16))
		return 0;
	ReadWriteReadBack(_pData, _Size);
	try
	{
		TList_Vector<uint8> lOut;
		OptimizeResourceData(_pData, int(_Size), 0.1f, lOut);
	}
	catch (CCException&)
	{
	}
	try
	{
		// The input as the only resource of an entry, with the path tag in front.
		std::vector<uint8> Entry = {0xE8, 0x03, 0, 0, 1, 0, 0, 0, 12, 0, 0, 0};
		uint32 Len = uint32(_Size + 4);
		for (int i = 0; i < 4; i++)
			Entry.push_back(uint8(Len >> (8 * i)));
		for (uint8 b : {0x48, 0x54, 0x41, 0x50})
			Entry.push_back(b);
		Entry.insert(Entry.end(), _pData, _pData + _Size);
		TList_Vector<uint8> lOut;
		OptimizeResourceData(Entry.data(), int(Entry.size()), 0.1f, lOut);
	}
	catch (CCException&)
	{
	}
	return 0;
}
