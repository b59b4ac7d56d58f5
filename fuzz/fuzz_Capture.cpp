// Reads arbitrary bytes as a capture file and replays what it got into a recording
// render context and into a second capture context. Any fault must be a CCException;
// damaged operations are skipped by the replay.
#include "driver/FuzzRamFile.h"
#include "MRTC_Exception.h"
#include "Raster/MRC_Capture.h"
#include "TestRenderContext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > (1 << 20))
		return 0;
	static NTestSupport::CRenderEnv* s_pEnv = new NTestSupport::CRenderEnv;
	(void)s_pEnv;
	const char* pName = "RAM:fuzz_capture";
	WriteRamFile(pName, _pData, _Size);
	try
	{
		TPtr<CCaptureBuffer> spBuffer = new CCaptureBuffer;
		spBuffer->Read(pName);
		TPtr<NTestSupport::CRecordingRC> spRecording = new NTestSupport::CRecordingRC;
		spRecording->Create(nullptr, nullptr);
		spBuffer->Render(spRecording);
		TPtr<CRenderContextCapture> spCapture = new CRenderContextCapture;
		spCapture->Create(nullptr, nullptr);
		CRC_Viewport VP;
		spCapture->BeginScene(&VP);
		spBuffer->Render(spCapture);
	}
	catch (CCException&)
	{
	}
	RemoveRamFile(CStr(pName));
	return 0;
}
