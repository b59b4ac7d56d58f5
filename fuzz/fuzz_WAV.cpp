// Reads arbitrary bytes as a WAV file held in memory. Either the waveform is refused
// and left as it was, or it holds whole frames of 8- or 16-bit samples that lie in the
// bytes given; the samples are then sign-flipped and read back through the raw codec.
// Nothing may read outside the block.
#include "Sound/MWaveform.h"
#include "Sound/Codecs/MSound_Codec.h"
#include "MFile.h"
#include "MRTC_Exception.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > (1 << 20))
		return 0;
	// An exact copy, so any read past the block is one past an allocation.
	std::vector<uint8> lBytes(_pData, _pData + _Size);
	spCWaveform spWave = new CWaveform;
	try
	{
		if (!spWave->WT_CaptureWAV(lBytes.empty() ? nullptr : lBytes.data(), int(lBytes.size())))
		{
			if (spWave->GetFormat() != 0 || spWave->WT_GetSampleRate() != -1)
				abort(); // a refused file must leave the waveform unchanged
			return 0;
		}
		const int Format = spWave->GetFormat();
		if ((Format != IMAGE_FORMAT_GRAY8 && Format != IMAGE_FORMAT_GRAY16) || spWave->WT_GetChnCount() < 1 ||
			int64(spWave->WT_GetBufferSize()) > int64(_Size))
			abort();
		spWave->WT_SignFlip();

		// The rows as a raw wave, read back through the raw codec.
		TList_Vector<uint8> lFile;
		CCFile Out;
		Out.Open(lFile, FILEMODE_WRITE | FILEMODE_BINARY);
		spWave->WriteRAW(&Out);
		Out.Close();
		CCFile File;
		File.Open(lFile.GetBasePtr(), lFile.Len(), lFile.Len());
		TPtr<CSCC_Codec_RAW> spCodec = new CSCC_Codec_RAW;
		spCodec->SetFile(&File);
		spCodec->CreateRAW(spWave);
		std::vector<uint8> lOut(4096);
		for (int i = 0; i < 3; i++)
		{
			void* p = lOut.data();
			int n = int(lOut.size());
			bool bProduced = false;
			if (!spCodec->GetData(&p, &n, i == 1, &bProduced))
				break;
		}
		spCodec->SeekData(int(_Size));
		File.Close();
	}
	catch (CCException&)
	{
	}
	return 0;
}
