// Decompresses arbitrary bytes as the sound data of a compressed waveform: the codec
// name, the wave record and the codec's stream (the seeds are VORB and MPEG blocks).
// The codecs' decoders read outside data here; any fault must be a CCException or a
// short result, never a crash, a read outside the block or a hang.
#include "Sound/MWaveform.h"
#include "Sound/Codecs/MSound_Codec.h"

#include "MDA_MemoryManager.h"
#include "MRTC_Exception.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > (1 << 20))
		return 0;
	uint8* pBlock = (uint8*)MRTC_GetMemoryManager()->Alloc(umint(_Size ? _Size : 1));
	if (!pBlock)
		return 0;
	if (_Size)
		memcpy(pBlock, _pData, _Size);
	try
	{
		CWaveform Source;
		Source.CreateCompressed(pBlock, int32(_Size), 1, 1, IMAGE_FORMAT_GRAY16, IMAGE_MEM_SYSTEM,
			IMAGE_MEM_COMPRESSTYPE_SOUND);
		CWaveform Target;
		Source.Decompress(&Target);
	}
	catch (CCException&)
	{
	}
	return 0;
}
