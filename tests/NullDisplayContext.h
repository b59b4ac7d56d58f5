// A display context that does nothing: no modes, no windows, no frame buffer, no
// screenshots. Tests derive from it and answer only what they look at.
#ifndef NULLDISPLAYCONTEXT_H
#define NULLDISPLAYCONTEXT_H

#include "MSystem_Core.h"

namespace NTestSupport
{
class CNullDisplayContext : public CDisplayContext
{
public:
	void Create() override {}
	int FindBestMode(int, int, int, int) override { return 0; }
	void SetMode(int) override {}
	int GetMode() override { return 0; }
	int SpawnWindow(int) override { return 0; }
	void DeleteWindow(int) override {}
	void* GetWindowHandle(int) override { return nullptr; }
	CImage* GetFrameBuffer(CClipRect&) override { return nullptr; }
	void CaptureScreenshot() override {}
};
} // namespace NTestSupport

#endif
