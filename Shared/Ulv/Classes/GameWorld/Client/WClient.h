// CWorld_Client: the abstract world client as client copies and their class handlers
// see it: the client's tick, its object copies by index and the frame fraction.
// CWorld_ClientCore implements it.
#ifndef WCLIENT_H
#define WCLIENT_H

#include "WPhysState.h"

class CWObject_Client;

class CWorld_Client : public CWorld_PhysState
{
	MRTC_DECLARE;

public:
	// The client copy of the object, or null.
	virtual CWObject_Client* Object_Get(int _iObj) = 0;
	// The time of the frame being rendered within the current tick, in seconds (0 to
	// 0.05); twenty times it is the frame fraction.
	virtual fp32 GetRenderTime() = 0;
	// One client tick: OnClientExecute of client-side objects, OnClientRefresh of the
	// others.
	virtual void Simulate() = 0;
};

#endif
