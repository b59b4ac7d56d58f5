// Decompresses arbitrary bytes as the sound data of a compressed waveform: the codec
// name, the wave record and the codec's stream (the seeds are VORB, MPEG and Cube
// blocks). The codecs' decoders read outside data here; any fault must be a
// CCException, never a crash, a read outside the block, a hang or a wave shorter than
// its record: a decode that succeeds gives every frame the record holds.
// GameCube blocks, which the image coder refuses as native data, are also decoded
// through their codec directly, as the console's decode path does.
#include "Sound/MWaveform.h"
#include "Sound/Codecs/MSound_Codec.h"

#include "MDA_MemoryManager.h"
#include "MRTC_ByteOrder.h"
#include "MRTC_Exception.h"
#include "MRTC_ObjectManager.h"

#include <cstring>
#include <strings.h>
#include <vector>

namespace
{
void DecodeCube(const uint8_t* _pData, size_t _Size)
{
	if (_Size < 12 || strncasecmp((const char*)_pData, "CUBE", 4) != 0)
		return;
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CMSound_Codec_Cube");
	spCSCC_Codec spCodec(dynamic_cast<CSCC_Codec*>(spObj.Get()));
	if (!spCodec)
		return;
	std::vector<uint8> lBlock(_pData, _pData + _Size);
	CCFile File;
	File.Open(lBlock.data(), int(lBlock.size()), int(lBlock.size()));
	File.Seek(12);
	spCodec->SetFile(&File);
	spCodec->m_Format = CWaveData(MRTC_LoadLE32(_pData + 4), MRTC_LoadLE32(_pData + 8));
	if (!spCodec->CreateDecoder(0))
		return;
	std::vector<uint8> lOut(1 << 16);
	void* p = lOut.data();
	int n = int(lOut.size());
	bool bProduced = false;
	spCodec->GetData(&p, &n, false, &bProduced);
	spCodec = nullptr;
	File.Close();
}
} // namespace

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
		if (uint32(Target.WT_GetSampleCount()) != (MRTC_LoadLE32(_pData + 4) & 0x7FFFFFFF))
			abort();
	}
	catch (CCException&)
	{
	}
	try
	{
		DecodeCube(_pData, _Size);
	}
	catch (CCException&)
	{
	}
	return 0;
}
