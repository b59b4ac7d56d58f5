// Reads a primitive stream as a model file hands it over (an int32 word count, then
// the 16-bit words, little-endian), checks it as a stored stream and walks it,
// touching every index each entry claims.
#include "MFile.h"
#include "MRTC_Exception.h"
#include "Raster/MRC_VertexBuffer.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	std::vector<uint8> lBytes(_pData, _pData + _Size);
	try
	{
		CCFile File;
		File.Open(lBytes.data(), int(lBytes.size()), int(lBytes.size()));
		int32 nWords = 0;
		File.ReadLE(nWords);
		if (nWords < 0 || int64(nWords) * 2 > File.RemainingBytes())
			return 0;
		// Sized exactly, so a read past the stream is caught by the sanitizer.
		std::vector<uint16> lWords(static_cast<size_t>(nWords));
		File.ReadLE(lWords.data(), nWords);
		File.Close();

		CRCPrimStreamIterator::CheckStoredStream(lWords.data(), nWords);
		CRCPrimStreamIterator It(lWords.data(), nWords);
		uint32 Sum = 0;
		if (It.IsValid())
			do
			{
				const uint16* p = It.GetCurrentPointer();
				const int Type = It.GetCurrentType();
				const int PerPrim = (Type == CRC_RIP_TRIANGLES) ? 3 : ((Type == CRC_RIP_QUADS) ? 4 : 1);
				const int n = p[0] * PerPrim;
				for (int i = 1; i <= n; i++)
					Sum += p[i];
			} while (It.Next());
		(void)Sum;
	}
	catch (CCException&)
	{
	}
	return 0;
}
