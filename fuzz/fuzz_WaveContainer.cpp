// Reads arbitrary bytes as a wave-container file, plain and dynamic, then opens every
// wave it added for decoding and reads all of its samples. Any fault must be a
// CCException.
#include "Sound/MWaveContainer.h"
#include "Sound/MWaveContext.h"

#include "MFile.h"
#include "MRTC_Exception.h"
#include "MRTC_ObjectManager.h"

namespace
{
void ReadAll(CWaveContext* _pWC, CWaveContainer_Plain* _pWCP)
{
	for (int i = 0; i < _pWCP->GetWaveCount(); i++)
	{
		try
		{
			spCSCC_CodecStream spStream = _pWC->OpenStream(_pWCP->GetWaveID(i), 0);
			if (!spStream)
				continue;
			uint8 Buffer[4096];
			// Bounded: a codec delivers at most its decoded size, the bound guards the
			// harness only.
			for (int Step = 0; Step < 4096; Step++)
			{
				void* p = Buffer;
				int n = int(sizeof(Buffer));
				bool bProduced = false;
				if (!spStream->m_spCodec->GetData(&p, &n, false, &bProduced) || !bProduced)
					break;
			}
		}
		catch (CCException&)
		{
		}
	}
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > (1 << 20))
		return 0;
	TPtr<CWaveContext> spWC = new CWaveContext(1024);
	MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(spWC.Get()), "SYSTEM.WAVECONTEXT");
	try
	{
		CCFile File;
		File.Open("RAM:fuzz_wavecontainer", FILEMODE_WRITE | FILEMODE_BINARY | FILEMODE_TRUNCATE);
		if (_Size)
			File.Write(_pData, mint(_Size));
		File.Close();
		for (bool bDynamic : {false, true})
		{
			spCWaveContainer_Plain spWCP = new CWaveContainer_Plain;
			try
			{
				spWCP->AddZdk("RAM:fuzz_wavecontainer", bDynamic);
			}
			catch (CCException&)
			{
			}
			ReadAll(spWC, spWCP);
		}
	}
	catch (CCException&)
	{
	}
	MRTC_GetObjectManager()->UnregisterObject(TPtr<CReferenceCount>(spWC.Get()), "SYSTEM.WAVECONTEXT");
	return 0;
}
