// CWorld_PhysState: the abstract base of the world server and the world client: what
// both need to put objects in space and ask questions about it. This is its start:
// the debug drawing through the world's wire container. The worlds supply the
// container and the test of their debug flags.
#ifndef WPHYSSTATE_H
#define WPHYSSTATE_H

#include "Misc/MConsole.h"
#include "MMath.h"

class CWireContainer;

class CWorld_PhysState : public CConsoleClient
{
	MRTC_DECLARE;

public:
	// The world's debug-line container, or null when it has none. Not owned by the
	// caller.
	virtual CWireContainer* World_GetWireContainer() = 0;
	// Whether any of the given debug flags is enabled in this world.
	virtual bool Debug_IsEnabled(int32 _Flags) = 0;

	// A line from _p0 to _p1 in the colour 0xAARRGGBB, kept _Duration seconds, drawn
	// through the wire container when there is one and Debug_IsEnabled accepts the
	// container's current category; otherwise nothing.
	virtual void Debug_RenderWire(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CPixel32 _Color, fp32 _Duration,
		bool _bFlag);
};

#endif
